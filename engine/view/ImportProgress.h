#pragma once

// What a folder import (フォルダをライブラリに追加) shows while it runs: once it has run half a
// second, a dialog over the window with "n / N" and a "キャンセル" button, as the window's own
// adds show theirs. Unlike theirs it holds nothing off: the import runs in the background, and
// the window and the player answer meanwhile. It goes when the import ends.
//
// Thread affinity: GUI thread.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <memory>

class FolderImport;
class QProgressDialog;
class QWidget;

class ImportProgress : public QObject
{
    Q_OBJECT

public:
    // A child of import; the dialog belongs to window and is captioned caption.
    ImportProgress(FolderImport *import, QWidget *window, const QString &caption);
    ~ImportProgress() override;

    // How long an import runs before the dialog shows.
    static constexpr int ShowAfterMs = 500;

    QProgressDialog *dialog() const { return m_dialog.get(); }

private:
    void show();
    void update();

    FolderImport *m_import;
    QPointer<QWidget> m_window;
    QString m_caption;
    std::unique_ptr<QProgressDialog> m_dialog;
    QElapsedTimer m_sinceShown; // since the dialog was last told the count
};
