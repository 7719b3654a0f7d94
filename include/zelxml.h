/*
 * zelxml - the configuration converter of zmrlib: turns a device profile's
 * 4096-byte binary configuration area into the XML configuration document and
 * back. Exported from libzmr for offline tools and tests.
 *
 * Every function returns a ZelXmlStatus. A failing conversion leaves an error
 * text and its status for zelXmlGetLastError; the text and status are shared by
 * the whole process and reflect the most recent failure of any thread.
 */
#ifndef ZELXML_H
#define ZELXML_H

#include <stdint.h>
#include "zmrlib.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes of a configuration area. */
#define zelXmlAREA_SIZE 4096u

typedef enum {
    zelXmlOK = 0,
    zelXmlERR_GENERAL = -1,
    zelXmlERR_ATTRIBUTE_MISSING = -3,
    zelXmlERR_ATTRIBUTE_VALUE = -4,
    zelXmlERR_ELEMENT_MISSING = -5,
    zelXmlERR_DOCUMENT = -10,
    zelXmlERR_BUFFER_TOO_SMALL = -12,
    zelXmlERR_INTERNAL = -20
} ZelXmlStatus;

/* Carries an XML text into and out of the converter. For input, length is the
 * text's length without terminator; for output, the buffer's capacity. */
typedef struct {
    char *text;
    uint32_t length;
    char xmlProductFamily[256];    /* filled by zelXmlGetProductFamilyInXML */
    char deviceProductFamily[256]; /* "stormwing" or "wirelink", set by the caller */
} ZelXmlText;

/**
 * Converts an XML configuration document into configuration items in area
 * (at least 4096 bytes, cleared by the caller; at most 780 bytes are written).
 * *areaLength receives the number of bytes written, on success only.
 * reserved must not be NULL; it is neither read nor written.
 * @return zelXmlOK;
 *         zelXmlERR_GENERAL for invalid arguments, a text the parser rejects,
 *         an over-long text value, a channel the region forbids, a key given
 *         together with a passphrase or a failed key derivation;
 *         zelXmlERR_DOCUMENT without root, VERSION or PRODUCTFAMILY, or for an
 *         unsupported product family;
 *         zelXmlERR_ELEMENT_MISSING, zelXmlERR_ATTRIBUTE_MISSING for a required
 *         element or attribute that is absent;
 *         zelXmlERR_ATTRIBUTE_VALUE for an illegal value or a text outside
 *         ISO-8859-1; zelXmlERR_INTERNAL for an internal fault.
 */
ZMR_API int32_t zelXmlToBuffer(ZelXmlText *xml, uint8_t *area, uint32_t *areaLength, void *reserved);

/**
 * Reads the document's PRODUCTFAMILY, blanks removed and lower-cased, into
 * xml->xmlProductFamily. The family is not checked against the supported ones.
 * @return zelXmlOK; zelXmlERR_GENERAL for invalid arguments or a text the
 *         parser rejects; zelXmlERR_DOCUMENT without root, VERSION or
 *         PRODUCTFAMILY.
 */
ZMR_API int32_t zelXmlGetProductFamilyInXML(ZelXmlText *xml);

/** Not implemented. @return zelXmlERR_GENERAL, always. */
ZMR_API int32_t zelXmlToFile(void);

/**
 * Writes the XML document of a 4096-byte configuration area into xml->text
 * (capacity xml->length, cleared first, always NUL-terminated), for the family
 * named in xml->deviceProductFamily. summary != 0 leaves out what is missing
 * instead of failing.
 * @return zelXmlOK; zelXmlERR_GENERAL for invalid arguments or an area whose
 *         header is not a configuration header;
 *         zelXmlERR_ELEMENT_MISSING, zelXmlERR_ATTRIBUTE_MISSING for required
 *         items that are absent; zelXmlERR_ATTRIBUTE_VALUE for a code without
 *         keyword; zelXmlERR_BUFFER_TOO_SMALL when the text does not fit;
 *         zelXmlERR_INTERNAL for an internal fault.
 */
ZMR_API int32_t zelBufferToXML(const uint8_t *area, uint32_t areaSize, ZelXmlText *xml, int32_t summary);

/**
 * Copies the last error text with its terminator into buffer and stores the
 * last status through status.
 * @return 0; -1 when buffer or status is NULL (nothing written) or when the
 *         text does not fit with its terminator (only the status is written).
 */
ZMR_API int32_t zelXmlGetLastError(char *buffer, uint32_t size, int32_t *status);

/** Clears the last error text and status. @return 0. */
ZMR_API int32_t zelXmlReset(void);

#ifdef __cplusplus
}
#endif

#endif /* ZELXML_H */
