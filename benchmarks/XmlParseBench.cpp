// The open OnvifSDK's XML reader against documents of every shape a hostile
// device could send, each at two sizes: the reader's work must grow
// linearly with the input whatever its shape. Google Benchmark times each
// document in five repetitions, shuffled among the others, and keeps the
// fastest, so that a neighbour's burst on a shared machine does not count.
// Afterwards the CPU time per byte of the fourfold document over that of
// the single one is printed per shape, and the run fails (exit status 1)
// when any ratio is above 2. Linear work gives 1; cache and allocator
// effects move that by a few tenths either way on a quiet machine, a noisy
// one by up to a half; work quadratic in the input gives 4.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "soap/XmlTree.h"

namespace {

constexpr int kLargeScale = 4;
constexpr int kRepetitions = 5;
constexpr double kMostPerByteRatio = 2.0;

// The reader's own limits on size and counts, raised so that the fourfold
// documents are parsed rather than refused; the per-element and depth
// limits stay as they are.
onvifopen::XmlLimits benchLimits() {
    onvifopen::XmlLimits limits;
    limits.maxBytes = 8 << 20;
    limits.maxElements = 200000;
    limits.maxAttributes = 200000;
    return limits;
}

QByteArray attributes(int count, int valueBytes = 1) {
    QByteArray out;
    const QByteArray value(valueBytes, 'v');
    for (int i = 0; i < count; ++i)
        out += " a" + QByteArray::number(i) + "=\"" + value + "\"";
    return out;
}

// Each shape as a function of a scale; scale N is N times the input of scale 1.
struct Shape {
    const char *name;
    QByteArray (*make)(int scale);
};

const Shape kShapes[] = {
    {"attribute bomb (one element)", [](int s) { return "<r" + attributes(30000 * s) + "/>"; }},
    {"64 attributes an element", [](int s) {
         QByteArray d = "<r>";
         for (int i = 0; i < 140 * s; ++i)
             d += "<e" + attributes(64) + "/>";
         return d + "</r>";
     }},
    {"flat elements", [](int s) { return "<r>" + QByteArray("<e>x</e>").repeated(9000 * s) + "</r>"; }},
    {"nested 40 deep, repeated", [](int s) {
         const QByteArray chain = QByteArray("<a>").repeated(40) + QByteArray("</a>").repeated(40);
         return "<r>" + chain.repeated(220 * s) + "</r>";
     }},
    {"long text", [](int s) { return "<r>" + QByteArray(200000 * s, 't') + "</r>"; }},
    {"long attribute values", [](int s) { return "<r>" + ("<e" + attributes(8, 1000) + "/>").repeated(25 * s) + "</r>"; }},
    {"namespace declarations", [](int s) {
         QByteArray declarations;
         for (int i = 0; i < 60; ++i)
             declarations += " xmlns:p" + QByteArray::number(i) + "=\"urn:n" + QByteArray::number(i) + "\"";
         return "<r>" + ("<p59:e" + declarations + "><p0:x/></p59:e>").repeated(130 * s) + "</r>";
     }},
    {"comments and CDATA", [](int s) {
         return "<r>" + QByteArray("<!-- a=b c=d --><![CDATA[x=y <e a=1>]]>").repeated(9000 * s) + "</r>";
     }},
    {"character references", [](int s) { return "<r>" + QByteArray("&amp;&#65;&lt;").repeated(20000 * s) + "</r>"; }},
};

class Recorder : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "min")
                cpu[r.run_name.function_name] = r.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> cpu;
};

std::string nameOf(const Shape &shape, int scale) { return std::string(shape.name) + "/x" + std::to_string(scale); }

}  // namespace

int main(int argc, char **argv) {
    std::vector<QByteArray> documents;
    documents.reserve(2 * (sizeof kShapes / sizeof kShapes[0]));
    for (const Shape &shape : kShapes) {
        for (int scale : {1, kLargeScale}) {
            documents.push_back(shape.make(scale));
            const QByteArray *document = &documents.back();
            benchmark::RegisterBenchmark(nameOf(shape, scale).c_str(),
                                         [document](benchmark::State &state) {
                                             for (auto _ : state)
                                                 benchmark::DoNotOptimize(onvifopen::parseXml(*document, benchLimits()));
                                             state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                                                                     document->size());
                                         })
                ->Repetitions(kRepetitions)
                ->ComputeStatistics("min",
                                    [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); })
                ->DisplayAggregatesOnly(true);
        }
    }
    // Repetitions of all documents are run in a shuffled order, so that a
    // slow stretch of the machine falls on both sizes of a shape alike; a
    // flag on the command line still overrides this.
    std::vector<char *> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    Recorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    int failures = 0;
    std::printf("\nfastest of %d repetitions; per-byte CPU time of x%d over that of x1\n", kRepetitions, kLargeScale);
    std::printf("%-34s %9s %9s %6s\n", "shape", "bytes x1", "bytes x4", "ratio");
    for (size_t i = 0; i < sizeof kShapes / sizeof kShapes[0]; ++i) {
        const Shape &shape = kShapes[i];
        const double one = recorder.cpu[nameOf(shape, 1)];
        const double large = recorder.cpu[nameOf(shape, kLargeScale)];
        if (one <= 0 || large <= 0)
            continue;  // filtered out
        const double ratio = (large / documents[2 * i + 1].size()) / (one / documents[2 * i].size());
        const bool bad = ratio > kMostPerByteRatio;
        failures += bad ? 1 : 0;
        std::printf("%-34s %9d %9d %6.2f%s\n", shape.name, documents[2 * i].size(), documents[2 * i + 1].size(), ratio,
                    bad ? "  above 2" : "");
    }
    return failures == 0 ? 0 : 1;
}
