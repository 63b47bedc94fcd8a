/*
 * Runs the library's blocking device search on a second thread while the calling thread draws
 * progress, then turns the fixed-size records into FoundDevice entries and prints them as a table.
 * The threads share the local variables of searchNetwork: an atomic flag ends the progress loop,
 * and the results are read after the join. A search that reports failure adds nothing to the
 * caller's list.
 */
#include "Search.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "Terminal.h"

namespace demo {

namespace {

// A 16-byte text field, which carries no terminating zero when full.
std::string fieldText(const char (&field)[16]) {
    // The length is bounded by the array, as strlen would run past a field with all 16 bytes in
    // use.
    size_t length = 0;
    while (length < sizeof field && field[length] != '\0')
        ++length;
    return std::string(field, length);
}

}  // namespace

bool searchNetwork(const KvexLibrary &library, bool terminal, std::vector<FoundDevice> *found) {
    std::vector<DeviceSearchInfo> records(KVEX_SEARCH_MAX_DEVICES);
    std::memset(records.data(), 0, records.size() * sizeof(DeviceSearchInfo));
    // The library leaves the kind alone for a device kind it does not map.
    for (DeviceSearchInfo &record : records)
        record.deviceKind = kUnmappedKind;
    int32_t count = 0;
    std::atomic<bool> done{false};
    bool succeeded = false;
    const auto started = std::chrono::steady_clock::now();
    // The lambda captures locals by reference, so the thread must be joined before this function
    // returns. succeeded and count need no atomics, because they are read after the join.
    std::thread searcher([&] {
        succeeded = library.SearchDevice(records.data(), &count, 0);
        done.store(true);
    });

    static const char kSpinner[] = "|/-\\";
    std::printf("Searching the network ");
    std::fflush(stdout);
    noteOpenLine(true);
    bool toldOfInterrupt = false;
    // The flag is looked at every 100 ms, so a search that returns at once may still take one such
    // step here.
    for (int step = 0; !done.load(); ++step) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (interrupted() && !toldOfInterrupt) {
            // Kvex_SearchDevice cannot be cut short, and Kvex_UnInitSDK must
            // not race it: wait for it, say so.
            std::printf("\nInterrupted: waiting for the library's search to return "
                        "(Ctrl-C again quits at once)\n");
            std::fflush(stdout);
            noteOpenLine(false);
            toldOfInterrupt = true;
        }
        // Once the interrupt is announced no more progress is drawn, but the loop keeps waiting
        // for the search.
        if (toldOfInterrupt)
            continue;
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // A terminal redraws its line at each step. Other output gets a dot at every second step,
        // about five a second, since a carriage return would not overwrite anything in a file.
        if (terminal)
            std::printf("\rSearching the network %c %.1f s", kSpinner[step % 4], elapsed);
        else if (step % 2 == 1)
            std::printf(".");
        std::fflush(stdout);
    }
    searcher.join();
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (toldOfInterrupt)
        std::printf("The search returned after %.1f s\n", elapsed);
    else if (terminal)
        std::printf("\rSearching the network  ");
    noteOpenLine(false);
    if (!succeeded) {
        if (!toldOfInterrupt)
            std::printf(" failed after %.1f s\n", elapsed);
        return false;
    }
    // The reported count is held between 0 and the size of the records array, so the loop below
    // cannot read outside it.
    const int32_t shown = std::min<int32_t>(std::max<int32_t>(count, 0), KVEX_SEARCH_MAX_DEVICES);
    if (!toldOfInterrupt)
        std::printf(" %d device%s found in %.1f s\n", shown, shown == 1 ? "" : "s", elapsed);
    for (int32_t i = 0; i < shown; ++i) {
        const DeviceSearchInfo &record = records[static_cast<size_t>(i)];
        // Entries are appended in record order; whatever *found already held stays in front.
        found->push_back(FoundDevice{fieldText(record.firstText), fieldText(record.secondText),
                                     record.numericValue, record.deviceKind});
    }
    return true;
}

void printDeviceTable(const std::vector<FoundDevice> &devices) {
    if (devices.empty())
        return;
    std::printf("\n  #  address          port  name             kind\n");
    std::printf("  -  ---------------  ----  ---------------  ----\n");
    // Rows are numbered from 1 by their place in the list, so its order must stay unchanged for as
    // long as these numbers are used to pick cameras.
    for (size_t i = 0; i < devices.size(); ++i) {
        const FoundDevice &device = devices[i];
        const std::string kind =
            device.kind == kUnmappedKind ? std::string("-") : std::to_string(device.kind);
        std::printf("  %-2u %-15s  %4d  %-15s  %4s\n", static_cast<unsigned>(i + 1),
                    device.address.c_str(), device.port, device.name.c_str(), kind.c_str());
    }
    std::printf("  kind: the device kind number of the search record, as the library maps the\n"
                "  camera library's kind (what each number stands for is that library's;\n"
                "  '-': a kind it does not map)\n\n");
}

}  // namespace demo
