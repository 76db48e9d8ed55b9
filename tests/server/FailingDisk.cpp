/*
 * Puts a layer over SQLite's default file system that can refuse writes on demand. Install
 * registers a copy of the real one with its own open and error hooks; Open then gives each file a
 * shim whose methods forward to the real file. A FailingDisk object sets one state for the whole
 * process, and it is read at each write, so files that are already open start to fail and recover
 * with it.
 */
#include "FailingDisk.h"

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace Orvane::Testing {
namespace {

enum class State { Working, Full, Broken };
std::atomic<State> state{State::Working};

sqlite3_vfs* real = nullptr;
sqlite3_vfs failing;
sqlite3_io_methods methods;

// The real file lives right after this header, in the memory SQLite gives the shim.
struct ShimFile {
    // Has to be the first member: SQLite knows only a sqlite3_file pointer, which Real casts back
    // to the shim.
    sqlite3_file base;
    sqlite3_file* real;
};

sqlite3_file* Real(sqlite3_file* file) { return reinterpret_cast<ShimFile*>(file)->real; }
const sqlite3_io_methods& Of(sqlite3_file* file) { return *Real(file)->pMethods; }

// A refused write returns before the real file is touched, so no part of it lands on disk.
int Write(sqlite3_file* file, const void* bytes, int count, sqlite3_int64 offset) {
    switch (state.load()) {
        case State::Full:
            return SQLITE_FULL;
        case State::Broken:
            return SQLITE_IOERR_WRITE;
        case State::Working:
            break;
    }
    return Of(file).xWrite(Real(file), bytes, count, offset);
}

void FillMethods() {
    // Version 3 tells SQLite that the shared memory and fetch methods may be called, so the real
    // file's table must have them as well.
    methods.iVersion = 3;
    methods.xClose = [](sqlite3_file* f) { return Of(f).xClose(Real(f)); };
    methods.xRead = [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return Of(f).xRead(Real(f), b, n, o); };
    methods.xWrite = Write;
    methods.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) { return Of(f).xTruncate(Real(f), size); };
    methods.xSync = [](sqlite3_file* f, int flags) { return Of(f).xSync(Real(f), flags); };
    methods.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) { return Of(f).xFileSize(Real(f), size); };
    methods.xLock = [](sqlite3_file* f, int level) { return Of(f).xLock(Real(f), level); };
    methods.xUnlock = [](sqlite3_file* f, int level) { return Of(f).xUnlock(Real(f), level); };
    methods.xCheckReservedLock = [](sqlite3_file* f, int* out) { return Of(f).xCheckReservedLock(Real(f), out); };
    methods.xFileControl = [](sqlite3_file* f, int op, void* arg) { return Of(f).xFileControl(Real(f), op, arg); };
    methods.xSectorSize = [](sqlite3_file* f) { return Of(f).xSectorSize(Real(f)); };
    methods.xDeviceCharacteristics = [](sqlite3_file* f) { return Of(f).xDeviceCharacteristics(Real(f)); };
    methods.xShmMap = [](sqlite3_file* f, int region, int size, int extend, void volatile** out) {
        return Of(f).xShmMap(Real(f), region, size, extend, out);
    };
    methods.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
        return Of(f).xShmLock(Real(f), offset, n, flags);
    };
    methods.xShmBarrier = [](sqlite3_file* f) { Of(f).xShmBarrier(Real(f)); };
    methods.xShmUnmap = [](sqlite3_file* f, int deleteFlag) { return Of(f).xShmUnmap(Real(f), deleteFlag); };
    methods.xFetch = [](sqlite3_file* f, sqlite3_int64 o, int n, void** out) {
        return Of(f).xFetch(Real(f), o, n, out);
    };
    methods.xUnfetch = [](sqlite3_file* f, sqlite3_int64 o, void* p) { return Of(f).xUnfetch(Real(f), o, p); };
}

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    auto* shim = reinterpret_cast<ShimFile*>(file);
    shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
    const int rc = real->xOpen(real, name, shim->real, flags, outFlags);
    // A null table tells SQLite that there is no open file to close, and keeps the forwards from
    // reaching a real file without methods.
    shim->base.pMethods = rc == SQLITE_OK && shim->real->pMethods ? &methods : nullptr;
    return rc;
}

// SQLite asks the file system for the errno of a failed read or write.
int LastError(sqlite3_vfs*, int size, char* text) {
    if (state.load() == State::Broken) return EIO;
    return real->xGetLastError(real, size, text);
}

}  // namespace

void FailingDisk::Install() {
    static std::once_flag once;
    // A second run would find the shim itself as the default, and Open would then call itself
    // without end.
    std::call_once(once, [] {
        real = sqlite3_vfs_find(nullptr);
        failing = *real;
        failing.zName = "failing-disk";
        // SQLite allocates this many bytes per file. Without the real size added, the real open
        // would write past the header's end.
        failing.szOsFile = static_cast<int>(sizeof(ShimFile)) + real->szOsFile;
        failing.xOpen = Open;
        failing.xGetLastError = LastError;
        FillMethods();
        sqlite3_vfs_register(&failing, 1);
    });
}

FailingDisk::FailingDisk(Failure failure) { state = failure == Failure::Full ? State::Full : State::Broken; }

// Goes back to Working whatever was set before, so two of these objects must not overlap.
FailingDisk::~FailingDisk() { state = State::Working; }

}  // namespace Orvane::Testing
