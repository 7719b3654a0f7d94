/*
 * Moves configuration documents between an open session and the caller. read_document fetches the
 * profile's document, plain_document and check_document vet a text, and write_document or
 * write_document_over send it. check_document runs the converter's validation before reading the
 * product family from the text. write_document calls it only after the device refused a document,
 * to learn why.
 */
#include "config_document.h"

#include <vector>

#include "cli.h"
#include "output.h"
#include "zelxml.h"

namespace zmr::cli {

bool read_document(const std::string &what, zmrConfigHandle h, int32_t channel, int32_t profile, std::string &doc,
                   int &rc) {
    std::vector<char> xml(kDocumentCapacity);
    if (zmrStatus st = zmrConfigGet(h, xml.data(), kDocumentCapacity); st != zmrOK) {
        rc = fail(what, problem(st, channel, profile));
        return false;
    }
    // Copies up to the first NUL, so the text ends where the library's terminator is.
    doc = xml.data();
    return true;
}

bool plain_document(const std::string &doc, std::string &message) {
    if (doc.empty()) {
        message = "the document is empty";
        return false;
    }
    if (doc.find('\0') != std::string::npos) {
        message = "the document contains a NUL byte";
        return false;
    }
    return true;
}

bool check_document(const std::string &doc, const Channel &c, std::string &message) {
    char error[2049] = {};
    // Validation comes before the family lookup, so a broken document is reported by its error
    // rather than as naming no family.
    const zmrStatus st = zmrConfigVerifyXml(doc.c_str(), error, sizeof error);
    if (st == zmrERR_XML_VALIDATION || st == zmrERR_BUFFER_TOO_SMALL) {
        message = "the document is invalid: " + one_line(error);
        return false;
    }
    if (st != zmrOK) {
        message = "the document cannot be checked: " + status_text(st);
        return false;
    }
    ZelXmlText text{};
    text.text = const_cast<char *>(doc.c_str());  // only read
    text.length = uint32_t(doc.size());
    if (zelXmlGetProductFamilyInXML(&text) != zelXmlOK) {
        message = "the document names no product family";
        return false;
    }
    // Forces a terminator into the fixed field before it is copied, whatever the converter left
    // there.
    text.xmlProductFamily[sizeof text.xmlProductFamily - 1] = '\0';
    const std::string family = text.xmlProductFamily;
    if (family != document_family(c)) {
        message = "the document is for a " + family + " device, but " + device_phrase(c.number) + " is a " +
                  document_family(c);
        return false;
    }
    return true;
}

int write_document(const std::string &what, zmrConfigHandle h, const Channel &c, int32_t profile,
                   const std::string &doc, std::string &refusal) {
    refusal.clear();
    const zmrStatus st = zmrConfigSet(h, doc.c_str());
    if (st == zmrOK) return kExitOk;
    // A refused document comes back as one of these; the converter says why.
    if ((st == zmrERR_PARAMETER || st == zmrERR_GENERIC) && !check_document(doc, c, refusal)) return kExitFailed;
    refusal.clear();
    return fail(what, problem(st, c.number, profile));
}

int write_document_over(const std::string &what, zmrConfigHandle h, int32_t channel, int32_t profile,
                        const std::string &doc, const std::string &read, bool &changed) {
    const zmrStatus st = zmrConfigSetIfUnchanged(h, doc.c_str(), read.c_str());
    // zmrERR_CHECKSUM means the profile no longer holds read; the caller decides what to say.
    changed = st == zmrERR_CHECKSUM;
    if (changed) return kExitFailed;
    if (st != zmrOK) return fail(what, problem(st, channel, profile));
    return kExitOk;
}

}  // namespace zmr::cli
