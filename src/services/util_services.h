// The platform services' share of Util (all static, as scripts see them on CS.Util): file digests, log
// mail, address check, new user ids, random numbers, platform and network flags, the class constants,
// and the command runners of the Windows desktop build.
#pragma once

#include <cstdint>
#include <string>

namespace rh::services {

struct UtilServices {
    // ---- class constants (set at class initialisation; scripts read and write them)
    static bool IsTest;
    static std::string AppPrefix;
    static int32_t ChannelID;

    // The MD5 digest of the file's content as 32 lowercase hexadecimal digits; throws std::runtime_error
    // "md5file() fail, error:<reason>".
    static std::string md5file(const std::string& file);

    // Sends a plain-text mail through the configured relay with TLS required (STARTTLS), logging in as
    // user_name. Addresses that are not mail addresses, and CR or LF in the addresses or the subject, throw
    // std::invalid_argument before anything is sent. Every failure of the send returns false and is logged
    // with the addresses and the password masked.
    static bool SendEmail(const std::string& user_name, const std::string& user_pwd,
                          const std::string& receive_email_adress, const std::string& body, const std::string& subject);
    static bool CheckEmail(const std::string& email);
    static std::string CreatUserID();                               // a random UUID, 36 characters
    static bool StringContainsChinese(const std::string& CString);  // any character above U+007F

    // Uniform in [trunc(para1), trunc(para2)) (the lower bound when the range is empty); NaN or values
    // beyond 32-bit integers throw std::invalid_argument.
    static int32_t RandomInt(double para1, double para2);
    // Uniform in [para1, para2]; NaN or values beyond 32-bit floats throw std::invalid_argument.
    static double RandomFloat(double para1, double para2);

    // Windows command interpreter runners: this build has no "cmd.exe", so they throw std::runtime_error
    // and start nothing (in particular no shell).
    static std::string cmd(const std::string& command);
    static void ipcmd(const std::string& p);
    static std::string RunCMD(const std::string& command);

    static bool isEditor() { return false; }
    static bool isApplePlatform();
    static bool isAndroidPlatform();
    static bool NetAvailable();
    static bool IsWifi();

    // The mail address rule SendEmail applies: local part, '@', domain of dot-separated labels (or an
    // address literal in brackets); no spaces or control characters.
    static bool isMailAddress(const std::string& address);
};

}  // namespace rh::services
