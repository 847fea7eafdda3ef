#pragma once

#include <QString>

#include <exception>
#include <string>

namespace vf {

// Base of every error the program throws; message() is the text a user may see.
class Error : public std::exception {
public:
    virtual QString message() const = 0;
    const char* what() const noexcept override;

private:
    mutable std::string m_what;
};

// The work was cancelled or refused; never shown to the user as a failure.
class Cancelled final : public Error {
public:
    QString message() const override;
};

// A POSIX error value; compare `code` with the symbolic errno names.
class PosixError final : public Error {
public:
    explicit PosixError(int code) : code(code) {}
    int code;
    QString message() const override;
};

} // namespace vf
