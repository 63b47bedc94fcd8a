// Keeps Kvex_UnInitSDK from destroying the adapter under a call that is
// still running, without a lock on any export's path: every export counts
// itself in and out (two atomic operations); Kvex_UnInitSDK closes the gate,
// waits until no export is inside, then shuts down and destroys the adapter,
// and opens the gate again. An export that arrives while the gate is closed
// does nothing and returns its failure result.
#ifndef KVEX_ADAPTER_EXPORT_GATE_H
#define KVEX_ADAPTER_EXPORT_GATE_H

namespace kvex {

// One export's stay inside the library (application thread).
class ExportCall {
public:
    ExportCall();
    ~ExportCall();
    ExportCall(const ExportCall &) = delete;
    ExportCall &operator=(const ExportCall &) = delete;
    // False while Kvex_UnInitSDK is under way: the export must not touch the
    // adapter.
    bool admitted() const { return admitted_; }

private:
    bool admitted_;
};

// Kvex_UnInitSDK's hold on the gate: closed (and every other export out) for
// the lifetime of the object. Two shutdowns at once run one after the other.
class ShutdownHold {
public:
    ShutdownHold();
    ~ShutdownHold();
    ShutdownHold(const ShutdownHold &) = delete;
    ShutdownHold &operator=(const ShutdownHold &) = delete;
};

}  // namespace kvex

#endif
