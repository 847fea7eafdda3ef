#pragma once

#include "Platform/URL.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>

namespace vf {

// Hands documents to the desktop, but never a launcher, a program, a script or an installer:
// opening a file must not run it. Every caller that opens a document goes through here.
namespace GuardedOpener {

enum class Outcome {
    Opened,
    Refused,   // it would run something
    NoApplication,   // the desktop has no application set for its type
    Failed,    // the desktop did not take it
};

// The sentence that tells the user why the file is not handed over, naming it; "" when it may
// be. Reads the file's mode and first bytes: never on the main thread.
//
// Refused: every type the file could be given (each candidate of its name, in any case, and of
// its target's name when it is a link; the type of its content) that is, is an alias of, or
// inherits a launcher, a program or shared library, a Windows program, shortcut or installer, a
// Java archive or launch file, a package or an AppImage; a type that is (or is an alias of) an
// interpreter's script type, with or without an execute bit, though not a data format the
// database derives from one (JSON from JavaScript); the suffixes of those whatever type an
// installed package gives them; a file with an execute bit that is text or of no known type,
// which a shell would run; and what cannot be checked: a pipe, socket or device (or a link to
// one), a program that cannot be read. An execute bit on a known document type (a photo on a FAT
// stick) is no refusal.
QString refusal(const URL& url);

// Whether the desktop has a default application for the content type (GIO's answer).
bool hasApplication(const QString& type);

struct Answer {
    Outcome outcome = Outcome::Opened;
    QString reason;   // the sentence for the user, naming the file; "" when opened
};

// Checks the file away from the main thread, then hands it over: to its default application
// (MimeApplications, started by ApplicationLaunch), else to the desktop's opener (xdg-open or
// the portal, through QDesktopServices) when the desktop knows an application for it. A document
// whose type has no application set is not handed over: the caller gets NoApplication. Every answer but Opened
// carries its reason, which the caller shows.
QCoro::Task<Answer> open(URL url);
// The same, started and left to finish.
void openLater(const URL& url);

// What receives the document: QDesktopServices::openUrl unless replaced.
using HandOff = std::function<bool(const QUrl&)>;
// Told of every answer, after the hand-off.
using Answered = std::function<void(const URL&, Outcome)>;
// Whether a content type has an application: hasApplication unless replaced.
using HasApplication = std::function<bool(const QString& type)>;

// Tests replace the desktop for their lifetime (the default application is not started then);
// within one every type has an application unless hasApplication is given.
class ScopedHandOff {
public:
    ScopedHandOff(HandOff handOff, Answered answered = {}, HasApplication hasApplication = {});
    ~ScopedHandOff();
    ScopedHandOff(const ScopedHandOff&) = delete;
    ScopedHandOff& operator=(const ScopedHandOff&) = delete;

private:
    HandOff m_previousHandOff;
    Answered m_previousAnswered;
    HasApplication m_previousHasApplication;
    bool m_wasReplaced = false;
};

} // namespace GuardedOpener
} // namespace vf
