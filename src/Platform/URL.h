#pragma once

#include <QString>
#include <QUrl>

#include <compare>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vf {

// True when the bytes are well-formed UTF-8.
bool isValidUTF8(std::string_view bytes) noexcept;
// Text for showing a file name or path, one-to-one with the bytes: valid UTF-8 is decoded, a
// byte that is not part of a valid sequence and an ASCII control show as "\xHH", other controls
// and invisible format characters (bidirectional controls, zero-width characters) as "\uHHHH"
// or "\UHHHHHHHH", and a backslash as "\\". Every place that shows a name uses this.
QString displayString(std::string_view bytes);
// True when showing the bytes takes escapes other than the doubled backslash: some are not
// UTF-8, or they hold a control or an invisible format character.
bool needsEscapes(std::string_view bytes);
// The bytes of a name edited in its shown form: the escapes above become bytes again. A
// backslash that starts none of them is kept as typed.
std::string bytesOfShown(const QString& shown);
// Bytes of a name the user typed (UTF-8).
std::string bytesOf(const QString& text);

// A location. A local file location keeps its path as raw bytes, because a Linux name may be any
// bytes but "/" and NUL and QString/QUrl cannot carry one that is not UTF-8. Other addresses
// (smb://, sftp://, https://) keep a QUrl.
class URL {
public:
    URL() = default;

    // A file location for an absolute path; a relative one is made absolute against the current
    // folder. `isDirectory` marks it as a folder (a trailing "/").
    static URL fileURL(std::string_view path, bool isDirectory = false);
    static URL fileURL(const QString& path, bool isDirectory = false);
    static URL fileURL(const char* path, bool isDirectory = false) { return fileURL(std::string_view(path), isDirectory); }
    static URL fileURL(const std::string& path, bool isDirectory = false) { return fileURL(std::string_view(path), isDirectory); }
    // Any address; file: addresses become byte paths (percent escapes decoded to bytes).
    static URL fromQUrl(const QUrl& url);
    // Parses a text address ("file:///a", "sftp://host/x"); an absolute path is taken as a file.
    static URL fromString(const QString& text);

    bool isEmpty() const noexcept { return !m_isFile && m_url.isEmpty(); }
    bool isFileURL() const noexcept { return m_isFile; }
    QString scheme() const;

    // The path without a trailing "/" (except for "/" itself): bytes for file locations, the
    // decoded path for other addresses.
    std::string path() const;
    // The path as stored, with the trailing "/" of a folder location.
    const std::string& rawPath() const noexcept { return m_path; }
    bool hasDirectoryPath() const noexcept;

    std::string lastPathComponent() const;
    std::string pathExtension() const;
    std::vector<std::string> pathComponents() const;

    URL appendingPathComponent(std::string_view component, bool isDirectory = false) const;
    URL appendingPathExtension(std::string_view extension) const;
    URL deletingLastPathComponent() const;
    URL deletingPathExtension() const;
    // The same location with "." and ".." folded and doubled slashes removed, without asking the
    // disk; other addresses are returned unchanged.
    URL lexicallyStandardized() const;

    // For file locations: the lexical folding of an absolute path (see lexicallyStandardized).
    static std::string lexicalPath(std::string_view absolutePath);

    // "file://" with the path percent-encoded byte by byte, or the address itself.
    QUrl toQUrl() const;
    // Shown text: the path for files (invalid bytes escaped), the address without password otherwise.
    QString displayPath() const;
    QString displayName() const;

    friend bool operator==(const URL& a, const URL& b) noexcept;
    friend std::strong_ordering operator<=>(const URL& a, const URL& b) noexcept;
    std::size_t hash() const noexcept;

private:
    bool m_isFile = false;
    std::string m_path;   // file locations
    QUrl m_url;           // other addresses
};

// The value of one hexadecimal digit (either case); -1 for any other character.
constexpr int hexDigitValue(char c) noexcept
{
    return c >= '0' && c <= '9' ? c - '0'
        : c >= 'a' && c <= 'f' ? c - 'a' + 10
        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                               : -1;
}

} // namespace vf

template<>
struct std::hash<vf::URL> {
    std::size_t operator()(const vf::URL& url) const noexcept { return url.hash(); }
};
