// Converter speed against plain libxml2 work on the same document:
//   XML to area      vs. xmlReadMemory + xmlFreeDoc   (goal: at most 0.9x)
//   area to XML      vs. tree build + formatted dump  (goal: at least 20x faster)
// The benchmarks print their own times; the ratios come from a side-by-side
// run afterwards, in which short batches of the two contenders alternate and
// each pair of batches gives one ratio (thread CPU time). Their median stands
// up to a shared, noisy machine far better than two separate runs.
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include "zelxml.h"

namespace {

std::string g_document;
uint8_t g_area[4096];

// The document as plain data, to build it again with the tree API.
struct Element {
    std::string name, content;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<Element> children;
};
Element g_root;

Element capture(xmlNodePtr node) {
    Element e;
    e.name = reinterpret_cast<const char *>(node->name);
    for (xmlAttrPtr a = node->properties; a != nullptr; a = a->next) {
        xmlChar *v = xmlNodeListGetString(node->doc, a->children, 1);
        e.attributes.emplace_back(reinterpret_cast<const char *>(a->name), v ? reinterpret_cast<char *>(v) : "");
        xmlFree(v);
    }
    for (xmlNodePtr c = node->children; c != nullptr; c = c->next) {
        if (c->type == XML_ELEMENT_NODE) e.children.push_back(capture(c));
        else if (c->type == XML_TEXT_NODE && node->children == c && c->next == nullptr)
            e.content = reinterpret_cast<const char *>(c->content);
    }
    return e;
}

xmlNodePtr build(const Element &e) {
    xmlNodePtr node = xmlNewNode(nullptr, reinterpret_cast<const xmlChar *>(e.name.c_str()));
    for (const auto &[name, value] : e.attributes)
        xmlNewProp(node, reinterpret_cast<const xmlChar *>(name.c_str()),
                   reinterpret_cast<const xmlChar *>(value.c_str()));
    if (!e.content.empty()) xmlNodeAddContent(node, reinterpret_cast<const xmlChar *>(e.content.c_str()));
    for (const Element &c : e.children) xmlAddChild(node, build(c));
    return node;
}

bool prepare() {
    std::ifstream in(ZMR_BENCH_DOCUMENT, std::ios::binary);
    g_document.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ZelXmlText text{};
    text.text = g_document.data();
    text.length = uint32_t(g_document.size());
    uint32_t used = 0;
    int32_t reserved = 0;
    if (g_document.empty() || zelXmlToBuffer(&text, g_area, &used, &reserved) != zelXmlOK) return false;
    xmlDocPtr doc = xmlReadMemory(g_document.data(), int(g_document.size()), "zelmar.xml", nullptr, XML_PARSE_NOERROR);
    if (doc == nullptr) return false;
    g_root = capture(xmlDocGetRootElement(doc));
    xmlFreeDoc(doc);
    return true;
}

// One run of each contender; false when the converter failed.
bool xml_to_area() {
    ZelXmlText text{};
    text.text = g_document.data();
    text.length = uint32_t(g_document.size());
    uint8_t area[4096] = {};
    uint32_t used = 0;
    int32_t reserved = 0;
    const bool ok = zelXmlToBuffer(&text, area, &used, &reserved) == zelXmlOK;
    benchmark::DoNotOptimize(area);
    return ok;
}

bool bare_parse() {
    xmlDocPtr doc = xmlReadMemory(g_document.data(), int(g_document.size()), "zelmar.xml", nullptr, XML_PARSE_NOERROR);
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
    return true;
}

std::vector<char> g_out(16384);

bool area_to_xml() {
    ZelXmlText text{};
    text.text = g_out.data();
    text.length = uint32_t(g_out.size());
    std::strcpy(text.deviceProductFamily, "stormwing");
    const bool ok = zelBufferToXML(g_area, sizeof g_area, &text, 0) == zelXmlOK;
    benchmark::DoNotOptimize(g_out.data());
    return ok;
}

bool tree_build_and_dump() {
    xmlDocPtr doc = xmlNewDoc(reinterpret_cast<const xmlChar *>("1.0"));
    xmlDocSetRootElement(doc, build(g_root));
    xmlChar *mem = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(doc, &mem, &size, "ISO-8859-1", 1);
    benchmark::DoNotOptimize(mem);
    xmlFree(mem);
    xmlFreeDoc(doc);
    return true;
}

void run(benchmark::State &state, bool (*body)()) {
    for (auto _ : state)
        if (!body()) state.SkipWithError("conversion failed");
}

void BM_XmlToArea(benchmark::State &state) { run(state, xml_to_area); }
void BM_BareParse(benchmark::State &state) { run(state, bare_parse); }
void BM_AreaToXml(benchmark::State &state) { run(state, area_to_xml); }
void BM_TreeBuildAndDump(benchmark::State &state) { run(state, tree_build_and_dump); }

double thread_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double batch_seconds(bool (*body)(), int n) {
    const double start = thread_seconds();
    for (int i = 0; i < n; ++i) body();
    return thread_seconds() - start;
}

// Median over rounds of time(a) / time(b), a and b run in alternating batches.
double side_by_side(bool (*a)(), bool (*b)(), int rounds, int batch) {
    std::vector<double> ratios;
    for (int r = 0; r < rounds; ++r) {
        // Alternate which goes first, so that neither always follows the other.
        double ta, tb;
        if (r % 2 == 0) {
            ta = batch_seconds(a, batch);
            tb = batch_seconds(b, batch);
        } else {
            tb = batch_seconds(b, batch);
            ta = batch_seconds(a, batch);
        }
        if (ta > 0 && tb > 0) ratios.push_back(ta / tb);
    }
    if (ratios.empty()) return 0;
    std::sort(ratios.begin(), ratios.end());
    return ratios[ratios.size() / 2];
}

BENCHMARK(BM_XmlToArea);
BENCHMARK(BM_BareParse);
BENCHMARK(BM_AreaToXml);
BENCHMARK(BM_TreeBuildAndDump);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (!prepare()) {
        std::fprintf(stderr, "zmr_bench: cannot convert %s\n", ZMR_BENCH_DOCUMENT);
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    // Warm both directions up, then measure side by side.
    for (int i = 0; i < 200; ++i) xml_to_area(), bare_parse(), area_to_xml(), tree_build_and_dump();
    const double parse = side_by_side(xml_to_area, bare_parse, 201, 50);
    std::printf("XML to area: %.2fx the bare parse (goal: at most 0.90x) - %s\n", parse,
                parse <= 0.90 ? "met" : "MISSED");
    const double print = 1.0 / side_by_side(area_to_xml, tree_build_and_dump, 201, 50);
    std::printf("area to XML: %.2fx faster than tree build and dump (goal: at least 20.00x) - %s\n", print,
                print >= 20.0 ? "met" : "MISSED");
    benchmark::Shutdown();
    return 0;
}
