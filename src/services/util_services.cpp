// Sections: constants - md5file - command runners - flags. Mail is in util_services_mail.cpp, ids and
// random numbers in util_services_random.cpp.
#include "services/util_services.h"

#include <openssl/evp.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/engine/application.h"
#include "platform/engine/hex.h"
#include "platform/engine/log.h"

namespace rh::services {

using engine::Log;

// ---- constants -------------------------------------------------------------------------------------------

bool UtilServices::IsTest = false;
// Initial value only: the script binding has a setter for this and its two neighbours, so read
// them at the time of use instead of caching them.
std::string UtilServices::AppPrefix = "NewGame_";
int32_t UtilServices::ChannelID = 1001;

namespace {
std::string hex(const unsigned char* p, size_t n) { return engine::toHex(p, n); }
}  // namespace

// ---- md5file ---------------------------------------------------------------------------------------------

std::string UtilServices::md5file(const std::string& file) {
    auto fail = [](const std::string& why) { return std::runtime_error("md5file() fail, error:" + why); };
    // Regular files only: opening a FIFO waits for a writer and a device may never end. The open does not
    // wait (O_NONBLOCK), the kind is checked on the opened file, and reading then blocks as usual.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw fail("cannot open '" + file + "': " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, O_RDONLY) != 0) {
        ::close(fd);
        throw fail("'" + file + "' is not a regular file");
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(::fdopen(fd, "rb"), std::fclose);
    if (!f) {
        ::close(fd);
        throw fail("cannot open '" + file + "': " + std::strerror(errno));
    }
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) throw fail("no MD5 digest available");
    std::vector<unsigned char> buf(1 << 20);
    for (;;) {
        size_t n = std::fread(buf.data(), 1, buf.size(), f.get());
        if (n > 0 && EVP_DigestUpdate(ctx.get(), buf.data(), n) != 1) throw fail("digest update failed");
        if (n < buf.size()) {
            if (std::ferror(f.get())) throw fail("cannot read '" + file + "': " + std::strerror(errno));
            break;
        }
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1) throw fail("digest failed");
    return hex(digest, len);
}

// ---- command runners -------------------------------------------------------------------------------------

namespace {
// Marked noreturn so that the runners below which return a string need no return statement.
[[noreturn]] void noInterpreter(const char* op) {
    throw std::runtime_error(std::string(op) +
                             ": cannot start \"cmd.exe\": this platform has no Windows command interpreter");
}
}  // namespace

std::string UtilServices::cmd(const std::string&) { noInterpreter("cmd"); }
void UtilServices::ipcmd(const std::string&) { noInterpreter("ipcmd"); }
std::string UtilServices::RunCMD(const std::string&) { noInterpreter("RunCMD"); }

// ---- flags -----------------------------------------------------------------------------------------------

bool UtilServices::isApplePlatform() {
    // Only IPhonePlayer counts as Apple here.
    return engine::Application::platform() == engine::RuntimePlatform::IPhonePlayer;
}
bool UtilServices::isAndroidPlatform() { return engine::Application::platform() == engine::RuntimePlatform::Android; }
bool UtilServices::NetAvailable() {
    // Any kind of connection counts, while IsWifi() accepts only the local area network. Both ask
    // the engine at each call and keep nothing.
    return engine::Application::internetReachability() != engine::NetworkReachability::NotReachable;
}
bool UtilServices::IsWifi() {
    return engine::Application::internetReachability() == engine::NetworkReachability::ReachableViaLocalAreaNetwork;
}

}  // namespace rh::services
