#pragma once

#include <clocale>
#include <string>

namespace m2::test {

// Runs the whole process in a C library locale until it goes out of scope; `took()` is false
// when the system does not have it.
class UserLocale {
  public:
    explicit UserLocale(const std::string& name) : previous_(std::setlocale(LC_ALL, nullptr)) {
        took_ = std::setlocale(LC_ALL, name.c_str()) != nullptr;
    }
    ~UserLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
    UserLocale(const UserLocale&) = delete;
    UserLocale& operator=(const UserLocale&) = delete;

    [[nodiscard]] bool took() const { return took_; }
    // The locale's decimal separator, to show the locale is really in force.
    [[nodiscard]] static std::string decimalPoint() { return std::localeconv()->decimal_point; }

  private:
    std::string previous_;
    bool took_ = false;
};

// Locales that write a decimal comma (scripts/setup.sh --tests makes them).
inline constexpr const char* decimalCommaLocales[] = {"de_DE.UTF-8", "fr_FR.UTF-8"};

}  // namespace m2::test
