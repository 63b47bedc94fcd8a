// The cost of one stream-data delivery from the ONVIF client library to the
// application's callback, with 1, 16, 256 and 1024 open views, beside the
// floor it is measured against: the same callback called directly under one
// uncontended QMutex.
//
// The benchmark plays the library's part as the stand-in would: it opens
// the views through the exported functions, takes the stream-data handler
// and user data that the adapter handed to ONVIF_SDK_StartRealPlay from the
// stand-in's journal, and calls that handler itself, cycling over the open
// streams. Every allocation in the process is counted; a delivery that
// allocates fails the run.
#include <benchmark/benchmark.h>

#include <QMutex>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "KvexOnvif.h"
#include "OnvifStandIn.h"

namespace {

std::atomic<uint64_t> g_allocations{0};
bool g_allocatedPerDelivery = false;

struct Sink {
    uintptr_t sum = 0;
};

void KVEX_STDCALL applicationCallback(int32_t playHandle, int32_t reserved, uintptr_t data,
                                      uintptr_t length, uintptr_t user) {
    auto *sink = reinterpret_cast<Sink *>(user);
    sink->sum += data + length + static_cast<uintptr_t>(playHandle + reserved);
}

// Sizes are powers of two, so the next stream is found with a mask.
size_t roundedMask(size_t count) { return count - 1; }

void reportAllocations(benchmark::State &state, uint64_t before) {
    const uint64_t allocations = g_allocations.load() - before;
    state.counters["allocs_per_delivery"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    if (allocations != 0) {
        g_allocatedPerDelivery = true;
        state.SkipWithError("a delivery allocated memory");
    }
}

void BM_DeliveryThroughAdapter(benchmark::State &state) {
    const auto views = static_cast<size_t>(state.range(0));
    Kvex_UnInitSDK();
    OnvifStandIn_Reset();
    Kvex_InitSDK(0);
    Sink sink;
    std::vector<uint32_t> streams;
    for (size_t v = 0; v < views; ++v) {
        if (Kvex_StartRealPlay(0x1001, static_cast<int32_t>(v), 0, 0, &applicationCallback,
                               reinterpret_cast<uintptr_t>(&sink), 0) == 0) {
            state.SkipWithError("a view did not open");
            return;
        }
        OnvifStandInCall call{};
        OnvifStandIn_GetCall(OnvifStandIn_FindCall(ONVIF_STANDIN_OP_START_REAL_PLAY,
                                             static_cast<int32_t>(v)),
                          &call);
        streams.push_back(static_cast<uint32_t>(call.result));
    }
    OnvifStandInCall first{};
    OnvifStandIn_GetCall(OnvifStandIn_FindCall(ONVIF_STANDIN_OP_START_REAL_PLAY, 0), &first);
    const auto handler =
        reinterpret_cast<ONVIF_SDK_StreamDataHandler>(static_cast<uintptr_t>(first.args[2]));
    void *const adapter = reinterpret_cast<void *>(static_cast<uintptr_t>(first.args[3]));

    const size_t mask = roundedMask(views);
    size_t next = 0;
    uintptr_t data = 0;
    const uint64_t before = g_allocations.load();
    for (auto _ : state) {
        handler(streams[next], 0, data, 188, adapter);
        next = (next + 1) & mask;
        ++data;
    }
    reportAllocations(state, before);
    benchmark::DoNotOptimize(sink.sum);
    if (sink.sum == 0)
        state.SkipWithError("no delivery reached the application");
    Kvex_UnInitSDK();
}
BENCHMARK(BM_DeliveryThroughAdapter)->Arg(1)->Arg(16)->Arg(256)->Arg(1024);

// The floor: the application's callback called under one uncontended QMutex,
// cycling over as many stream handles (which it does not use) as the
// adapter's run does, so both loops carry the same bookkeeping.
void BM_BaselineCallbackUnderQMutex(benchmark::State &state) {
    const auto views = static_cast<size_t>(state.range(0));
    std::vector<uint32_t> streams(views);
    for (size_t v = 0; v < views; ++v)
        streams[v] = 0x5001u + static_cast<uint32_t>(v);
    Sink sink;
    QMutex mutex;
    // Called through a pointer, as the application's callback always is;
    // the compiler may not inline what it cannot see.
    KvexStreamDataCallback callback = &applicationCallback;
    benchmark::DoNotOptimize(callback);
    const size_t mask = roundedMask(views);
    size_t next = 0;
    uintptr_t data = 0;
    const uint64_t before = g_allocations.load();
    for (auto _ : state) {
        mutex.lock();
        callback(1, 0, data + streams[next], 188, reinterpret_cast<uintptr_t>(&sink));
        mutex.unlock();
        next = (next + 1) & mask;
        ++data;
    }
    reportAllocations(state, before);
    benchmark::DoNotOptimize(sink.sum);
}
BENCHMARK(BM_BaselineCallbackUnderQMutex)->Arg(1)->Arg(16)->Arg(256)->Arg(1024);

}  // namespace

// Counting allocator for the whole process (the adapter, the stand-in, Qt).
void *operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t size) { return operator new(size); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }

namespace {

// The console report, plus each run's time per delivery kept by name, so
// that the adapter's cost can be given as a ratio to the floor of the same
// run at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
        std::printf("\nviews  adapter/floor\n");
        for (const char *views : {"1", "16", "256", "1024"}) {
            const auto adapter = times_.find(std::string("BM_DeliveryThroughAdapter/") + views);
            const auto floor = times_.find(std::string("BM_BaselineCallbackUnderQMutex/") + views);
            if (adapter == times_.end() || floor == times_.end() || floor->second <= 0)
                continue;
            std::printf("%5s  %.2fx\n", views, adapter->second / floor->second);
        }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    if (g_allocatedPerDelivery) {
        std::fprintf(stderr, "stream-data delivery allocated memory\n");
        return 1;
    }
    return 0;
}
