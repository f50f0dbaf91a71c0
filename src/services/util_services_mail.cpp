// UtilServices' mail: the two address checks, and sending a message over SMTP with the configured server.
#include <curl/curl.h>

#include <cctype>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>

#include "platform/engine/log.h"
#include "services/settings.h"
#include "services/util_services.h"

namespace rh::services {

using engine::Log;

bool UtilServices::CheckEmail(const std::string& email) {
    size_t at = email.find('@');
    if (at == std::string::npos || at == 0 || email.find('@', at + 1) != std::string::npos) return false;
    size_t dot = email.find('.');
    if (dot == std::string::npos || email.find('.', dot + 1) != std::string::npos) return false;
    return dot > at + 1 && dot != email.size() - 1;
}

bool UtilServices::isMailAddress(const std::string& address) {
    size_t at = address.rfind('@');
    if (at == std::string::npos || at == 0 || at + 1 >= address.size()) return false;
    const std::string local = address.substr(0, at), domain = address.substr(at + 1);
    auto atext = [](unsigned char c) {
        return std::isalnum(c) || c >= 0x80 || (c != 0 && std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr);
    };
    if (local.size() > 64 || local.front() == '.' || local.back() == '.') return false;
    for (size_t i = 0; i < local.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(local[i]);
        if (c == '.') {
            if (local[i + 1] == '.') return false;
        } else if (!atext(c)) {
            return false;
        }
    }
    if (domain.front() == '[') {
        if (domain.back() != ']' || domain.size() < 3) return false;
        for (size_t i = 1; i + 1 < domain.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(domain[i]);
            if (!(std::isalnum(c) || c == '.' || c == ':')) return false;
        }
        return true;
    }
    size_t label = 0;
    for (size_t i = 0; i <= domain.size(); ++i) {
        if (i == domain.size() || domain[i] == '.') {
            if (label == 0 || label > 63) return false;
            if (domain[i - 1] == '-' || domain[i - label] == '-') return false;
            label = 0;
            continue;
        }
        unsigned char c = static_cast<unsigned char>(domain[i]);
        if (!(std::isalnum(c) || c == '-' || c >= 0x80)) return false;
        ++label;
    }
    return domain.size() <= 253;
}

namespace {

std::string base64(const std::string& in) {
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        uint32_t v = (uint8_t)in[i] << 16 | (uint8_t)in[i + 1] << 8 | (uint8_t)in[i + 2];
        out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], k[v & 63]};
    }
    if (i + 1 == in.size()) {
        uint32_t v = (uint8_t)in[i] << 16;
        out += {k[v >> 18], k[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == in.size()) {
        uint32_t v = (uint8_t)in[i] << 16 | (uint8_t)in[i + 1] << 8;
        out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], '='};
    }
    return out;
}

bool ascii(const std::string& s) {
    for (unsigned char c : s) {
        if (c >= 0x80) return false;
    }
    return true;
}

// The message: headers, then the UTF-8 body in base64 lines (no line of the body can end the data early
// or exceed the line limit).
std::string buildMessage(const std::string& from, const std::string& to, const std::string& subject,
                         const std::string& body) {
    char date[64];
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &tm);
    std::string m;
    m += "Date: " + std::string(date) + "\r\n";
    m += "From: <" + from + ">\r\n";
    m += "To: <" + to + ">\r\n";
    m += "Subject: " + (ascii(subject) ? subject : "=?UTF-8?B?" + base64(subject) + "?=") + "\r\n";
    m += "Message-ID: <" + UtilServices::CreatUserID() + "@reelhost>\r\n";
    m += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    std::string encoded = base64(body);
    for (size_t i = 0; i < encoded.size(); i += 76) m += encoded.substr(i, 76) + "\r\n";
    return m;
}

struct Upload {
    const std::string* data;
    size_t at = 0;
};

size_t readUpload(char* out, size_t size, size_t n, void* user) {
    auto* u = static_cast<Upload*>(user);
    size_t take = std::min(size * n, u->data->size() - u->at);
    std::memcpy(out, u->data->data() + u->at, take);
    u->at += take;
    return take;
}

std::string masked(std::string text, std::initializer_list<const std::string*> secrets) {
    for (const std::string* s : secrets) {
        if (s->empty()) continue;
        for (size_t at = text.find(*s); at != std::string::npos; at = text.find(*s, at + 3)) {
            text.replace(at, s->size(), "***");
        }
    }
    return text;
}

void refuseLineBreaks(const std::string& text, const char* what) {
    if (text.find_first_of("\r\n") != std::string::npos) {
        throw std::invalid_argument(std::string("SendEmail: the ") + what + " holds a line break");
    }
}

}  // namespace

bool UtilServices::SendEmail(const std::string& user_name, const std::string& user_pwd,
                             const std::string& receive_email_adress, const std::string& body,
                             const std::string& subject) {
    refuseLineBreaks(user_name, "sender address");
    refuseLineBreaks(receive_email_adress, "receiver address");
    refuseLineBreaks(subject, "subject");
    if (!isMailAddress(user_name)) throw std::invalid_argument("SendEmail: the sender is not a mail address");
    if (!isMailAddress(receive_email_adress))
        throw std::invalid_argument("SendEmail: the receiver is not a mail address");

    const Settings& s = settings();
    const std::string message = buildMessage(user_name, receive_email_adress, subject, body);
    std::string error;
    CURL* curl = curl_easy_init();
    if (!curl) {
        error = "cannot start the mail client";
    } else {
        char errbuf[CURL_ERROR_SIZE] = {0};
        Upload upload{&message};
        std::string url = "smtp://" + s.smtpHost + ":" + std::to_string(s.smtpPort);
        std::string from = "<" + user_name + ">";
        curl_slist* rcpt = curl_slist_append(nullptr, ("<" + receive_email_adress + ">").c_str());
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp");
        curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));  // STARTTLS or nothing
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!s.smtpCaFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, s.smtpCaFile.c_str());
        curl_easy_setopt(curl, CURLOPT_USERNAME, user_name.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, user_pwd.c_str());
        curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
        curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, readUpload);
        curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, s.smtpConnectTimeoutSeconds);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, s.smtpTimeoutSeconds);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
        CURLcode rc = s.smtpHost.empty() ? CURLE_URL_MALFORMAT : curl_easy_perform(curl);
        if (rc != CURLE_OK) error = errbuf[0] ? errbuf : curl_easy_strerror(rc);
        if (s.smtpHost.empty()) error = "no SMTP relay host is set";
        curl_slist_free_all(rcpt);
        curl_easy_cleanup(curl);
    }
    if (error.empty()) return true;
    Log::Error("[邮件发送失败：[From:*** To: *** smtp:" + s.smtpHost +
               "] Error:" + masked(error, {&user_pwd, &user_name, &receive_email_adress}));
    return false;
}

// In UTF-8 a character above U+007F is exactly a byte above 0x7F (and so is any byte that is not UTF-8).
bool UtilServices::StringContainsChinese(const std::string& CString) { return !ascii(CString); }

}  // namespace rh::services
