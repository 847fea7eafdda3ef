#pragma once

#include "Platform/URL.h"
#include "Copies/CopyProviders.h"
#include "Queue/CopyFetchJob.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <string_view>
#include <memory>
#include <optional>
#include <vector>

namespace vf {

class Clipboard;
class CopyProviders;

// A pane's clipboard commands on files: Copy (items of server and container copies go on the
// clipboard at once as references; Paste fetches them with a job of the transfer queue, and
// another program asking for them gets them fetched and staged), Paste and Paste and Move into
// a folder, and Copy Path. Main thread only.
class ClipboardCommands final {
public:
    // What the commands use of their pane.
    class Context {
    public:
        virtual ~Context() = default;
        virtual Clipboard& clipboard() = 0;
        virtual const CopyProviders& copies() = 0;
        // Whether the folder lies in the saved servers' copy tree.
        virtual bool isInServerCopies(const URL& folder) = 0;
        // Hands a fetch job to the transfer queue, which starts it.
        virtual void addFetch(std::shared_ptr<CopyFetchJob> job) = 0;
        // Copies or moves local items into a local folder through the transfer queue.
        virtual void transfer(std::vector<URL> items, URL into, bool move) = 0;
        // Copies or moves items onto a server.
        virtual void copyToServer(std::vector<URL> items, URL into, bool move) = 0;
        virtual void beep() = 0;
    };

    // The context lives as long as `pane`; once the pane is gone every command does nothing.
    ClipboardCommands(Context& context, QObject* pane) : m_context(&context), m_pane(pane) {}

    void copy(std::vector<URL> items);
    void paste(const URL& into, bool forceMove);
    void copyPaths(const std::vector<URL>& items);

    // A path as text: valid UTF-8 as it is, any other path in the shown form with the invalid
    // bytes escaped (text cannot carry them; the file URLs on the clipboard keep them).
    static QString pathText(std::string_view path);

private:
    // What the clipboard hands other programs for copied items of copies: fetched once asked for,
    // then staged.
    struct Staging {
        std::shared_ptr<CopyFetchJob> fetch;
        std::optional<std::vector<URL>> staged;
    };
    static QCoro::Task<void> stage(CopyProviders copies, std::vector<URL> items, std::shared_ptr<Staging> staging);

    Context* m_context;
    QPointer<QObject> m_pane;
};

} // namespace vf
