#pragma once
// An environment variable set (or unset) for a scope and given back its
// old value, or unset again, when the scope ends, also when a test
// assertion leaves it early.
#include <cstdlib>
#include <string>

namespace zvtest {

class ScopedEnv {
public:
    // value nullptr unsets the variable.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        set(value);
    }
    ~ScopedEnv() { set(had_ ? old_.c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void set(const char* value) {
        if (value)
            setenv(name_.c_str(), value, 1);
        else
            unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

}  // namespace zvtest
