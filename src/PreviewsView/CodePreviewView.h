#pragma once

#include "Platform/URL.h"
#include "Previews/CodeDocument.h"
#include "Previews/CodeTheme.h"
#include "PreviewsView/PreviewFindBar.h"
#include "PreviewsView/PreviewView.h"
#include "Support/TextFile.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QLineEdit;
class QWidget;

namespace vf {

class PreviewTextSearch;
class PreviewTextSettings;
class WQPreviewCodeTextView;
class WQPreviewLineNumberRuler;

// The preview of source code, plain text, logs, JSON and property lists: coloured, selectable,
// with line numbers, the shared "Wrap Lines" switch above the text, a find bar (Ctrl+F) and a
// footer with the language and line count. Main thread only.
class CodePreviewView final : public PreviewView {
    Q_OBJECT
public:
    using Mode = CodeMode;

    CodePreviewView(const URL& url, Mode mode, PreviewTextSettings& preferences, QWidget* parent = nullptr);
    // Text a caller reads itself (on the preview's own thread), shown in the language.
    CodePreviewView(std::function<TextFile(CancelToken)> source, Language language, PreviewTextSettings& preferences,
                    QWidget* parent = nullptr);
    ~CodePreviewView() override;

    QCheckBox* wrapButton() const noexcept { return m_wrapButton; }
    WQPreviewCodeTextView* textView() const noexcept { return m_textView; }
    WQPreviewLineNumberRuler* ruler() const;
    QLineEdit* findField() const noexcept { return m_findField; }
    QWidget* findBar() const noexcept { return m_findBar; }
    PreviewTextSearch* textSearch() const noexcept { return m_search.get(); }
    const std::optional<bool>& wrapsLines() const noexcept { return m_wrapsLines; }
    double unwrappedWidth() const noexcept { return m_unwrappedWidth; }
    const std::vector<qint64>& lineStarts() const noexcept { return m_lineStarts; }
    const std::optional<qint64>& pendingScrollLine() const noexcept { return m_pendingScrollLine; }

    // The checkbox's action: writes the setting, unless the text view has retired.
    void toggleWrapping();
    // The setting changed: the next layout applies it.
    void wrappingChanged();
    void showFindBar() override;
    void hideFindBar() override;

protected:
    bool event(QEvent* event) override;
    const QObject* findBarField() const override { return m_findField; }
    void showEvent(QShowEvent* event) override;

private:
    void configure();
    void startLoad(std::function<CodeDocument(CancelToken, CodeTheme::Appearance)> work);
    void showDocument(CodeDocument document);
    void applyWrapping();
    void requestLayout();
    void layoutNow();
    void renderingFailed();
    bool retired() const;

    PreviewTextSettings& m_preferences;
    QCheckBox* m_wrapButton;
    PreviewFindBar* m_findBar;
    QLineEdit* m_findField;
    WQPreviewCodeTextView* m_textView;
    std::unique_ptr<PreviewTextSearch> m_search;
    std::shared_ptr<QTextDocument> m_document;
    std::optional<bool> m_wrapsLines;
    double m_unwrappedWidth = 0;
    std::optional<qint64> m_pendingScrollLine;
    std::vector<qint64> m_lineStarts;
    bool m_layoutPending = false;
};

} // namespace vf
