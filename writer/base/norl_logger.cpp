/*
 * Formats log lines and hands them to one process-wide log4cxx logger, which passes them to a
 * registered callback and, if the level asks for it, to standard error. The first call that needs
 * the logger builds a manager for the chosen program kind, reads its settings and prunes old log
 * files under a lock shared between processes; later calls reuse that manager. The kind must
 * therefore be set before the first write, callback registration or settings query.
 */
#include "writer/base/NorlLogger.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>
#include <boost/interprocess/exceptions.hpp>
#include <boost/interprocess/shared_memory_object.hpp>
#include <log4cxx/appenderskeleton.h>
#include <log4cxx/consoleappender.h>
#include <log4cxx/logger.h>
#include <log4cxx/patternlayout.h>
#include <log4cxx/spi/loggingevent.h>
#include <utf8.h>
#include "platform/win32/settings_store.h"
#include "platform/win32/wide_format.h"

namespace NorlWriter {
const char* libraryVersion();
}

namespace NorlLogger {

namespace {

// Counted in wide characters, not UTF-8 bytes, so a full line with non-ASCII text is longer once
// converted.
constexpr std::size_t kMaxLine = 4096;
// Stands in for the program-files folder of the original platform.
const wchar_t* const kProgramFiles = L"/opt";

std::string toUtf8(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        const auto cp = static_cast<std::uint32_t>(c);
        // Invalid code points would make the conversion throw; keep the line readable instead.
        utf8::append((cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) ? 0xFFFDu : cp, std::back_inserter(out));
    }
    return out;
}

// Reads the message itself and needs no layout, so the receiver gets the line without a newline at
// its end.
class VDNCallbackAppender : public log4cxx::AppenderSkeleton {
public:
    explicit VDNCallbackAppender(std::function<void(std::string)> receiver) : m_receiver(std::move(receiver)) {}
    void close() override {}
    bool requiresLayout() const override { return false; }

protected:
    void append(const log4cxx::spi::LoggingEventPtr& event, log4cxx::helpers::Pool&) override {
        // Calling an empty std::function would throw std::bad_function_call; without a receiver
        // the line is dropped.
        if (!m_receiver) return;
        // The library's log text is UTF-8 already.
        m_receiver(event->getMessage());
    }

private:
    std::function<void(std::string)> m_receiver;
};

// Holds the settings and logger of one program kind. A subclass names its registry key, folder,
// prefix and mutex in the constructor; its loadSettings() sets the version and ends with
// loadCommon().
class LogFileManager {
public:
    virtual ~LogFileManager() = default;
    virtual void loadSettings() = 0;
    // Values from 0x10000000 up turn logging off whatever the low digit says: 0x10000002 is off,
    // although its 2 alone would admit debug lines.
    bool isEnabled() const { return settings.logLevel < 0x10000000u; }
    bool isDebugOutputEnabled() const { return (settings.logLevel & 0x01000000u) != 0; }
    virtual bool shouldLog(std::int32_t level, bool /*lowNibbleOnly*/) const {
        return passes(level, settings.logLevel & 0xFu);
    }

    void doWriteLog(const std::wstring& line) {
        // No appender yet: skip, so that log4cxx does not warn about it.
        if (!logger->isErrorEnabled() || logger->getAllAppenders().empty()) return;
        // Sent at error level whatever the line's own level: shouldLog() has filtered already, and
        // the level letter is part of the text.
        logger->forcedLogLS(log4cxx::Level::getError(), toUtf8(line),
                          log4cxx::spi::LocationInfo("LogFileManager.cpp", "LogFileManager.cpp",
                                                     "NorlLogger::LogFileManager::doWriteLog", __LINE__));
    }

    Settings settings;
    log4cxx::LoggerPtr logger;
    log4cxx::LayoutPtr layout;
    std::wstring registryKey, defaultFolder, filePrefix;
    const char* mutexName = "";

protected:
    // Level 1 needs a verbosity of 2 or more, other levels need 1, and 0 blocks everything. With v
    // = 1, level 1 is dropped and level 2 passes.
    static bool passes(std::int32_t level, std::uint32_t v) { return v != 0 && v >= (level == 1 ? 2u : 1u); }

    void loadCommon() {
        settings.folder = std::wstring(kProgramFiles) + defaultFolder;
        const auto level = win32::readSettingsDword(registryKey, L"LogLevel");
        if (level) settings.logLevel = *level;
        // The level is read first because a disabled logger skips the other lookups and keeps
        // their defaults.
        if (!isEnabled()) return;
        if (auto folder = win32::readSettingsString(registryKey, L"LogFolder")) settings.folder = *folder;
        // A stored 0 counts as absent. Taken literally, it would make deleteOldLogFiles() remove
        // every matching file.
        if (auto num = win32::readSettingsDword(registryKey, L"MaxLogFileNum"); num && *num) settings.maxLogFileNum = *num;
        if (auto size = win32::readSettingsDword(registryKey, L"MaxLogFileSize"); size && *size)
            settings.maxLogFileSize = *size;
        if (!settings.folder.empty() && settings.folder.back() != L'/') settings.folder += L'/';
    }
};

// Widens byte by byte without decoding, so the version text has to be ASCII.
std::wstring moduleVersion() {
    const std::string text = NorlWriter::libraryVersion();
    return std::wstring(text.begin(), text.end());
}

class LogFileManagerUtil : public LogFileManager {
public:
    LogFileManagerUtil() {
        registryKey = L"SOFTWARE\\Velk Corporation\\QORVA Drive\\utility";
        defaultFolder = L"/Velk/QORVA Drive/utility/log";
        filePrefix = L"UTILITY_";
        mutexName = "Utility_Logger_Mutex";
    }
    void loadSettings() override {
        settings.version = moduleVersion();
        loadCommon();
    }
};

class LogFileManagerQUELM : public LogFileManager {
public:
    LogFileManagerQUELM() {
        registryKey = L"SOFTWARE\\Velk Corporation\\QORVA Drive\\quelm";
        defaultFolder = L"/Velk/QORVA Drive/quelm/log";
        filePrefix = L"QUELM_";
        mutexName = "QUELM_Logger_Mutex";
    }
    void loadSettings() override {
        settings.version = moduleVersion();
        loadCommon();
    }
};

// Also serves kind values that are neither utility nor library. Its version comes from the
// installed product's entry instead of libraryVersion().
class LogFileManagerSVC : public LogFileManager {
public:
    LogFileManagerSVC() {
        registryKey = L"SOFTWARE\\Velk Corporation\\QORVA Drive\\norlsvc";
        defaultFolder = L"/Velk/QORVA Drive/norlsvc/log";
        filePrefix = L"NORLSVC_";
        mutexName = "NORL_Logger_Mutex";
    }
    void loadSettings() override {
        const std::wstring uninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
        for (const std::wstring& entry : win32::listSettingsSubKeys(uninstall)) {
            const std::wstring key = uninstall + L"\\" + entry;
            if (win32::readSettingsString(key, L"DisplayName") != std::wstring(L"Velk QORVA Drive Software")) continue;
            if (auto v = win32::readSettingsString(key, L"DisplayVersion")) settings.version = *v;
            // The first entry with the right name ends the search even if it has no
            // DisplayVersion; the version then stays as it was.
            break;
        }
        loadCommon();
    }
    bool shouldLog(std::int32_t level, bool lowNibbleOnly) const override {
        const std::uint32_t low = settings.logLevel & 0xFu;
        // Uses the larger of bits 0-3 and bits 8-11 unless the caller wants the low digit only.
        // For 0x201 the digits are 1 and 2: level 1 passes normally but is blocked with
        // lowNibbleOnly.
        const std::uint32_t v = lowNibbleOnly ? low : std::max(low, (settings.logLevel >> 8) & 0xFu);
        return passes(level, v);
    }
};

// A log file of the kind: prefix, 8-digit date, optionally one separator and a number not
// starting with 0 and not 1, then ".log". Gives the date and the number (0 when none).
bool parseLogName(const std::string& name, const std::string& prefix, std::string& date, unsigned long& number) {
    const std::string suffix = ".log";
    // The length test guarantees that prefix, date and suffix do not overlap, which keeps the
    // substr() calls below in range.
    if (name.size() < prefix.size() + 8 + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    date = name.substr(prefix.size(), 8);
    if (!std::all_of(date.begin(), date.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    const std::string rest = name.substr(prefix.size() + 8, name.size() - prefix.size() - 8 - suffix.size());
    number = 0;
    if (rest.empty()) return true;
    // Drops one separator character without checking which it is. "_2" gives 2, while "_1", "_03"
    // and a lone "_" are turned down.
    const std::string digits = rest.substr(1);
    if (digits.empty() || digits.size() > 9 || digits[0] == '0' || digits == "1") return false;
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    // At most nine digits get here, so the value fits even a 32-bit unsigned long and stoul()
    // cannot throw.
    number = std::stoul(digits);
    return true;
}

// Keeps the newest maxLogFileNum files of this kind; with five matches and a maximum of three, the
// two oldest go. A folder that cannot be opened leaves nothing to delete and raises no error.
void deleteOldLogFiles(const LogFileManager& manager) {
    namespace fs = std::filesystem;
    struct Entry {
        std::string date;
        unsigned long number;
        fs::path path;
    };
    std::vector<Entry> files;
    const std::string prefix = toUtf8(manager.filePrefix);
    std::error_code ec;
    fs::directory_iterator it(fs::path(toUtf8(manager.settings.folder)), ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        Entry e;
        if (parseLogName(it->path().filename().string(), prefix, e.date, e.number)) {
            e.path = it->path();
            files.push_back(std::move(e));
        }
    }
    if (files.size() <= manager.settings.maxLogFileNum) return;
    // The dates have equal length, so comparing them as text orders them as numbers. A file
    // without a number has 0 and sorts before the numbered ones of its date.
    std::sort(files.begin(), files.end(), [](const Entry& a, const Entry& b) {
        return a.date != b.date ? a.date < b.date : a.number < b.number;
    });
    const std::size_t surplus = files.size() - manager.settings.maxLogFileNum;
    for (std::size_t i = 0; i < surplus; ++i) fs::remove(files[i].path, ec);
}

struct Globals {
    std::mutex mutex;  // creation and configuration within the process
    std::int32_t kind = kKindLibrary;  // as set when the library is loaded
    std::shared_ptr<LogFileManager> manager;
    // Shared with the other programs of the family; opened once, kept until the process ends.
    std::unique_ptr<boost::interprocess::shared_memory_object> shared;
    // The family's mutex: a lock on a file, which the system lets go when its holder ends however
    // it ends, as it does an owner's named mutex on the original platform.
    int familyLock = -1;
    // Written only when an enabled logger is configured; a disabled one leaves the earlier value.
    bool lastConfigurationLocked = false;
};

// Programs of the family exclude one another only if they arrive at the same path, so this choice
// of folder must agree between them.
std::string familyLockPath(const std::string& name) {
    std::error_code ec;
    const std::filesystem::path shm = "/dev/shm";
    const std::filesystem::path folder =
        std::filesystem::is_directory(shm, ec) ? shm : std::filesystem::temp_directory_path(ec);
    return (folder / (name + ".lock")).string();
}

// The family's segment and named mutex; the logger works without them where the system refuses.
void openSharedObjects(Globals& g, const LogFileManager& m) {
    namespace ipc = boost::interprocess;
    // A refusal leaves g.shared empty, and the next logger creation tries again.
    try {
        if (!g.shared)
            g.shared = std::make_unique<ipc::shared_memory_object>(
                ipc::open_or_create,
                g.kind == kKindLibrary ? "boost_interprocess_NORL_VDN_Logger" : "boost_interprocess_NORL_Logger",
                ipc::read_write);
    } catch (const ipc::interprocess_exception&) {
    }
    // O_NOFOLLOW refuses a symbolic link at this path, and O_CLOEXEC keeps the descriptor out of
    // programs started by exec. On failure the value stays -1, which FamilyLockHold treats as
    // having no lock.
    if (g.familyLock < 0)
        g.familyLock = ::open(familyLockPath(m.mutexName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
}

// Holds the family's mutex while the logger is configured. A holder that keeps it longer must
// not stop this process: after a second the configuration goes ahead without it.
class FamilyLockHold {
public:
    explicit FamilyLockHold(int lock) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (lock >= 0) {
            if (::flock(lock, LOCK_EX | LOCK_NB) == 0) {
                m_lock = lock;
                break;
            }
            // Waiting makes sense only while another holder has the lock; a different error ends
            // the attempt at once.
            if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= until) break;
            ::usleep(2000);
        }
    }
    ~FamilyLockHold() {
        // Unlocks only what this object acquired. The descriptor stays open in Globals for the
        // next configuration.
        if (m_lock >= 0) ::flock(m_lock, LOCK_UN);
    }
    bool held() const { return m_lock >= 0; }
    // A copy would unlock while the first object still counts on holding the lock.
    FamilyLockHold(const FamilyLockHold&) = delete;
    FamilyLockHold& operator=(const FamilyLockHold&) = delete;

private:
    int m_lock = -1;
};

// The local static is built on first use, so logging also works from constructors of other static
// objects.
Globals& globals() {
    static Globals g;
    return g;
}

// Holds the mutex for the whole setup, so threads that start logging together get the same
// finished manager. The mutex is not recursive: code that runs in here must not call logWrite() or
// other functions that lock it.
std::shared_ptr<LogFileManager> createLogger() {
    Globals& g = globals();
    std::lock_guard<std::mutex> lock(g.mutex);
    if (g.manager) return g.manager;
    std::shared_ptr<LogFileManager> m;
    if (g.kind == kKindUtility) m = std::make_shared<LogFileManagerUtil>();
    else if (g.kind == kKindLibrary) m = std::make_shared<LogFileManagerQUELM>();
    else m = std::make_shared<LogFileManagerSVC>();
    openSharedObjects(g, *m);
    m->loadSettings();
    // log4cxx returns the same object for the same name, so appenders may be attached already;
    // this is why one is looked up by name before it is added below.
    m->logger = log4cxx::Logger::getLogger("NORL_LOGGER");
    // Otherwise the lines would also reach the appenders of the root logger.
    m->logger->setAdditivity(false);
    m->logger->setLevel(log4cxx::Level::getAll());
    if (m->isEnabled()) {
        const FamilyLockHold hold(g.familyLock);
        g.lastConfigurationLocked = hold.held();
        m->layout = std::make_shared<log4cxx::PatternLayout>(LOG4CXX_STR("%m%n"));
        // Debugger output goes to standard error here.
        if (m->isDebugOutputEnabled() && !m->logger->getAppender(LOG4CXX_STR("NORL_OutputDebugStringAppender"))) {
            auto debug = std::make_shared<log4cxx::ConsoleAppender>(m->layout, LOG4CXX_STR("System.err"));
            debug->setName(LOG4CXX_STR("NORL_OutputDebugStringAppender"));
            log4cxx::helpers::Pool pool;
            debug->activateOptions(pool);
            m->logger->addAppender(debug);
        }
        deleteOldLogFiles(*m);
    }
    // Published last: if an exception ends the setup earlier, the next call starts over.
    g.manager = m;
    return m;
}

wchar_t levelLetter(std::int32_t level) {
    switch (level) {
    case 1: return L'D';
    case 2: return L'I';
    case 3: return L'W';
    case 4: return L'E';
    case 5: return L'1';
    case 6: return L'2';
    case 7: return L'3';
    default: return L'?';
    }
}

}  // namespace

void setLoggerKind(std::int32_t kind) {
    Globals& g = globals();
    std::lock_guard<std::mutex> lock(g.mutex);
    // An existing manager already has its key, folder and lock from the old kind, so a later
    // change is ignored silently.
    if (!g.manager) g.kind = kind;
}

std::int32_t loggerKind() {
    Globals& g = globals();
    std::lock_guard<std::mutex> lock(g.mutex);
    return g.kind;
}

// Creates the logger if there is none yet, which fixes the kind, and returns a copy of its
// settings.
Settings currentSettings() { return createLogger()->settings; }

void logWrite(std::int32_t, std::int32_t level, bool lowNibbleOnly, const wchar_t* file, const wchar_t* function,
              std::int32_t line, const wchar_t* format, ...) {
    // Taken before createLogger(), whose first call may wait a second for the family's lock, so
    // the stamp shows the moment of the call.
    const auto now = std::chrono::system_clock::now();
    const auto manager = createLogger();
    if (!manager->isEnabled() || !manager->shouldLog(level, lowNibbleOnly)) return;

    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    std::wstring text = win32::formatWide(L"[%lc] [%02d:%02d:%02d:%03d.000] ", static_cast<wint_t>(levelLetter(level)),
                                          local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(millis));
    if (level < 5 || level > 7) text += win32::formatWide(L"PID:%d ", static_cast<int>(::getpid()));
    if (file) {
        const std::wstring path(file);
        // Accepts both slash styles, so a Windows source path is cut to its file name as well.
        const auto cut = path.find_last_of(L"\\/");
        text += cut == std::wstring::npos ? path : path.substr(cut + 1);
    }
    if (line != 0) text += win32::formatWide(L":%d", line);
    // Adds nothing when neither file nor line was given, since the stamp or process id already
    // ends in a space.
    if (text.back() != L' ') text += L' ';
    if (function) text += win32::formatWide(L"%ls() ", function);

    // A prefix over the limit is cut and the message left out. At exactly 4096 the message is
    // still formatted, and the final cut removes it.
    if (text.size() > kMaxLine) {
        text.resize(kMaxLine);
    } else if (format) {
        std::va_list args;
        va_start(args, format);
        text += win32::formatWideV(format, args);
        va_end(args);
    }
    // Keeps one call to one line. Because this comes before the trim, line breaks at the end of a
    // message vanish altogether.
    std::replace_if(text.begin(), text.end(), [](wchar_t c) { return c == L'\r' || c == L'\n'; }, L' ');
    const auto last = text.find_last_not_of(L" \t\v\f");
    text.erase(last == std::wstring::npos ? 0 : last + 1);
    if (text.size() > kMaxLine) text.resize(kMaxLine);
    manager->doWriteLog(text);
}

void addCallbackAppender(std::function<void(std::string)> receiver) {
    // Must come before the lock below, because createLogger() takes the same mutex.
    const auto manager = createLogger();
    Globals& g = globals();
    std::lock_guard<std::mutex> lock(g.mutex);
    // Finding the appender by name makes a new callback replace the earlier one instead of joining
    // it.
    manager->logger->removeAppender(LOG4CXX_STR("VDNCallbackAppender"));
    auto appender = std::make_shared<VDNCallbackAppender>(std::move(receiver));
    appender->setName(LOG4CXX_STR("VDNCallbackAppender"));
    log4cxx::helpers::Pool pool;
    appender->activateOptions(pool);
    manager->logger->addAppender(appender);
}

std::string LoggerTestHooks::familyLockPath() { return NorlLogger::familyLockPath("QUELM_Logger_Mutex"); }

bool LoggerTestHooks::lastConfigurationLocked() {
    Globals& g = globals();
    std::lock_guard<std::mutex> lock(g.mutex);
    return g.lastConfigurationLocked;
}

void LoggerTestHooks::reset() {
    Globals& g = globals();
    std::lock_guard<std::mutex> lock(g.mutex);
    // The log4cxx logger outlives the manager, so its appenders have to be detached here or the
    // next manager would inherit them. The shared segment and the lock descriptor stay open.
    if (g.manager && g.manager->logger) g.manager->logger->removeAllAppenders();
    g.manager.reset();
    g.kind = kKindLibrary;
}

}  // namespace NorlLogger
