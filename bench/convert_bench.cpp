// Converter speed against plain libxml2 work on the same document:
//   XML to area      vs. xmlReadMemory + xmlFreeDoc   (goal: at most 1.5x)
//   area to XML      vs. tree build + formatted dump  (goal: at least 3x faster)
// The ratios are printed after the runs, from the times of this same run.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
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

void BM_XmlToArea(benchmark::State &state) {
    for (auto _ : state) {
        ZelXmlText text{};
        text.text = g_document.data();
        text.length = uint32_t(g_document.size());
        uint8_t area[4096] = {};
        uint32_t used = 0;
        int32_t reserved = 0;
        if (zelXmlToBuffer(&text, area, &used, &reserved) != zelXmlOK) state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(area);
    }
}

void BM_BareParse(benchmark::State &state) {
    for (auto _ : state) {
        xmlDocPtr doc =
            xmlReadMemory(g_document.data(), int(g_document.size()), "zelmar.xml", nullptr, XML_PARSE_NOERROR);
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
    }
}

void BM_AreaToXml(benchmark::State &state) {
    std::vector<char> out(16384);
    for (auto _ : state) {
        ZelXmlText text{};
        text.text = out.data();
        text.length = uint32_t(out.size());
        std::strcpy(text.deviceProductFamily, "stormwing");
        if (zelBufferToXML(g_area, sizeof g_area, &text, 0) != zelXmlOK) state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_TreeBuildAndDump(benchmark::State &state) {
    for (auto _ : state) {
        xmlDocPtr doc = xmlNewDoc(reinterpret_cast<const xmlChar *>("1.0"));
        xmlDocSetRootElement(doc, build(g_root));
        xmlChar *mem = nullptr;
        int size = 0;
        xmlDocDumpFormatMemoryEnc(doc, &mem, &size, "ISO-8859-1", 1);
        benchmark::DoNotOptimize(mem);
        xmlFree(mem);
        xmlFreeDoc(doc);
    }
}

BENCHMARK(BM_XmlToArea);
BENCHMARK(BM_BareParse);
BENCHMARK(BM_AreaToXml);
BENCHMARK(BM_TreeBuildAndDump);

// Console output as usual, plus the CPU time per iteration of each run
// (steadier than wall time on a shared machine).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !r.error_occurred) {
                total[r.run_name.function_name] += r.cpu_accumulated_time / double(r.iterations);
                ++count[r.run_name.function_name];
            }
    }
    // Mean over repetitions, in seconds.
    std::map<std::string, double> seconds() const {
        std::map<std::string, double> mean;
        for (const auto &[name, sum] : total) mean[name] = sum / count.at(name);
        return mean;
    }

private:
    std::map<std::string, double> total;
    std::map<std::string, int> count;
};

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (!prepare()) {
        std::fprintf(stderr, "zmr_bench: cannot convert %s\n", ZMR_BENCH_DOCUMENT);
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto s = reporter.seconds();
    if (s.count("BM_XmlToArea") && s.count("BM_BareParse")) {
        const double ratio = s["BM_XmlToArea"] / s["BM_BareParse"];
        std::printf("XML to area: %.2fx the bare parse (goal: at most 1.50x) - %s\n", ratio,
                    ratio <= 1.5 ? "met" : "MISSED");
    }
    if (s.count("BM_AreaToXml") && s.count("BM_TreeBuildAndDump")) {
        const double ratio = s["BM_TreeBuildAndDump"] / s["BM_AreaToXml"];
        std::printf("area to XML: %.2fx faster than tree build and dump (goal: at least 3.00x) - %s\n", ratio,
                    ratio >= 3.0 ? "met" : "MISSED");
    }
    benchmark::Shutdown();
    return 0;
}
