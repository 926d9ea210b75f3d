#include "shell/qt/QtHostUi.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QSettings>
#include <QThread>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>
#include <chrono>

#include "platform/ProgressBoard.h"
#include "platform/ProgressWorker.h"

#include "shell/qt/MainFrame.h"

namespace {

// Runs the call on the UI thread and answers its result.
template <typename Result, typename Call>
Result RunOnUiThread(Call call) {
    if (QThread::currentThread() == qApp->thread())
        return call();
    Result result{};
    QMetaObject::invokeMethod(
        qApp, [&]() { result = call(); }, Qt::BlockingQueuedConnection);
    return result;
}

QMessageBox::Icon GetIcon(unsigned int type) {
    switch (type & 0xF0) {
        case MB_ICONERROR:
            return QMessageBox::Critical;
        case MB_ICONQUESTION:
            return QMessageBox::Question;
        case MB_ICONWARNING:
            return QMessageBox::Warning;
        case MB_ICONINFORMATION:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

QMessageBox::StandardButtons GetButtons(unsigned int type) {
    switch (type & 0xF) {
        case MB_OKCANCEL:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case MB_YESNOCANCEL:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        case MB_YESNO:
            return QMessageBox::Yes | QMessageBox::No;
        default:
            return QMessageBox::Ok;
    }
}

int ToAnswer(int button) {
    switch (button) {
        case QMessageBox::Cancel:
            return IDCANCEL;
        case QMessageBox::Yes:
            return IDYES;
        case QMessageBox::No:
            return IDNO;
        default:
            return IDOK;
    }
}

}  // namespace

int CQtHostUi::ShowMessageBox(const std::string& text, const std::string& caption, unsigned int type) {
    return RunOnUiThread<int>([&]() {
        QMessageBox box(GetIcon(type), QString::fromStdString(caption.empty() ? GetAppTitle() : caption),
                        QString::fromStdString(text), GetButtons(type), mainFrame);
        return ToAnswer(box.exec());
    });
}

bool CQtHostUi::BuildMenuFromJson(const std::string& description) {
    return RunOnUiThread<bool>([&]() {
        return mainFrame ? mainFrame->BuildMenuFromJson(description)
                         : CHostUi::BuildMenuFromJson(description);
    });
}

void CQtHostUi::OnRelogin() {
    RunOnUiThread<bool>([&]() {
        if (mainFrame)
            mainFrame->OnRelogin();
        return true;
    });
}

void CQtHostUi::MinimizeMainWindow() {
    RunOnUiThread<bool>([&]() {
        if (mainFrame)
            mainFrame->showMinimized();
        return true;
    });
}

namespace {

// "文本文件(*.txt)|*.txt|所有文件|*.*||" as Qt writes filters: "文本文件(*.txt);;所有文件 (*.*)". A
// description that already ends with its patterns in parentheses is not given them twice.
QString ToQtFilter(const std::string& filter) {
    QStringList parts = QString::fromStdString(filter).split('|');
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty() && parts[i + 1].isEmpty())
            break;
        const QString description = parts[i].trimmed();
        const QString patterns = QString(parts[i + 1]).replace(';', ' ').simplified();
        const QString shown = "(" + patterns + ")";
        if (QString(description).remove(' ').endsWith(QString(shown).remove(' ')))
            filters << description;
        else
            filters << description + " " + shown;
    }
    return filters.join(";;");
}

// The folder the last dialog was answered in, kept in the user's settings from run to run; the home
// folder before the first.
QString GetLastFolder() {
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, "tabron", "tabron");
    const QString folder = settings.value("dialogs/lastFolder").toString();
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

void KeepLastFolder(const QString& folder) {
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, "tabron", "tabron");
    settings.setValue("dialogs/lastFolder", folder);
}

// Where a dialog opens: a proposed absolute path as it is, a proposed name in the last folder.
QString GetStartPath(const std::string& proposed) {
    const QString name = QDir::fromNativeSeparators(QString::fromStdString(proposed));
    if (!name.isEmpty() && QDir::isAbsolutePath(name))
        return name;
    const QString folder = GetLastFolder();
    return name.isEmpty() ? folder : QDir(folder).filePath(name);
}

// The progress dialog: a bar of 0..1000 and a Cancel button that tells the job without closing.
class CProgressDialog : public QDialog {
  public:
    CProgressDialog(const std::string& title, CProgressJob& progressJob, QWidget* parent)
        : QDialog(parent), job(progressJob) {
        setWindowTitle(QString::fromStdString(title.empty() ? GetAppTitle() : title));
        setWindowModality(Qt::ApplicationModal);
        setWindowFlag(Qt::WindowCloseButtonHint, false);
        auto* layout = new QVBoxLayout(this);
        bar = new QProgressBar(this);
        bar->setRange(0, 1000);
        layout->addWidget(bar);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
        connect(buttons, &QDialogButtonBox::rejected, this, &CProgressDialog::reject);
        layout->addWidget(buttons);
        resize(360, sizeHint().height());
    }

    void ShowProgress() {
        int position = job.GetProgress();
        if (position < 0) {
            bar->setRange(0, 0);  // busy, with no position yet
        } else {
            bar->setRange(0, 1000);
            bar->setValue(std::min(position, 1000));
        }
    }

    // Cancel and Escape: the job decides what a cancel means; the dialog waits for it to return.
    void reject() override { job.OnCancelPressed(); }

  protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }

  private:
    CProgressJob& job;
    QProgressBar* bar = nullptr;
};

// A file's size as a Chinese desktop writes it: bytes in the locale's words ("85 字节"), larger sizes
// in KB, MB, GB (Qt's own format says "KiB", untranslated).
QString FormatFileSize(qint64 size) {
    if (size < 1024)
        return QLocale().formattedDataSize(size);
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(size) / 1024;
    size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    return QLocale().toString(value, 'f', 2) + ' ' + QLatin1String(kUnits[unit]);
}

// The file list's sizes and dates in the window's language: Qt gives them in the system's locale.
class CChineseFileList : public QIdentityProxyModel {
  public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || (index.column() != 1 && index.column() != 3))
            return QIdentityProxyModel::data(index, role);
        const QFileInfo info = files->fileInfo(mapToSource(index));
        if (index.column() == 3)
            return QLocale().toString(info.lastModified(), QLocale::ShortFormat);
        return info.isDir() ? QString() : FormatFileSize(info.size());
    }
};

// Qt's file dialog, whose overwrite question goes under the program's name as every question of the
// program does (Qt's own goes under the dialog's caption).
class CFileDialog : public QFileDialog {
  public:
    CFileDialog(QWidget* parent, const QString& caption, const QString& filter)
        : QFileDialog(parent, caption, QString(), filter) {
        setOption(QFileDialog::DontConfirmOverwrite);
    }

    void accept() override {
        const QStringList chosen = selectedFiles();
        if (acceptMode() == QFileDialog::AcceptSave && !chosen.isEmpty()) {
            const QFileInfo target(chosen.constFirst());
            if (target.exists() && !target.isDir()) {
                QMessageBox question(QMessageBox::Warning, QString::fromStdString(GetAppTitle()),
                                     QFileDialog::tr("%1 already exists.\nDo you want to replace it?").arg(target.fileName()),
                                     QMessageBox::Yes | QMessageBox::No, this);
                question.setDefaultButton(QMessageBox::No);
                if (question.exec() != QMessageBox::Yes)
                    return;
            }
        }
        QFileDialog::accept();
    }
};

}  // namespace

bool CQtHostUi::ShowFileDialog(const FileDialogRequest& request, std::string& path) {
    CFileDialog dialog(mainFrame, QString::fromStdString(request.title), ToQtFilter(request.filter));
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setProxyModel(new CChineseFileList(&dialog));
    // The Chinese sizes, kinds and dates are wider than the columns Qt gives them: each is shown whole,
    // the name taking what is left.
    if (auto* list = dialog.findChild<QTreeView*>("treeView")) {
        QHeaderView* header = list->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    // Given before the overwrite question, so that a name typed without it is asked about too.
    dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
    const QFileInfo start(GetStartPath(request.fileName));
    if (start.isDir()) {
        dialog.setDirectory(start.absoluteFilePath());
    } else {
        dialog.setDirectory(start.absolutePath());
        dialog.selectFile(start.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    const QString chosen = dialog.selectedFiles().constFirst();
    KeepLastFolder(QFileInfo(chosen).absolutePath());
    path = ApplyDefaultExtension(QDir::fromNativeSeparators(chosen).toStdString(), request.defaultExtension);
    return true;
}

bool CQtHostUi::ShowFolderDialog(const std::string& title, std::string& folder) {
    QString chosen = QFileDialog::getExistingDirectory(mainFrame, QString::fromStdString(title),
                                                       GetStartPath(folder));
    if (chosen.isEmpty())
        return false;
    std::string path = QDir::fromNativeSeparators(chosen).toStdString();
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    KeepLastFolder(QString::fromStdString(path));
    folder = path;
    return true;
}

bool CQtHostUi::RunModalProgress(const std::string& title, CProgressJob& job) {
    CProgressWorker worker(job);
    if (!worker.Started())
        return false;
    CProgressDialog dialog(title, job, mainFrame);
    // A page may follow the job and press Cancel too, as in a browser on the headless host.
    CProgressBoardEntry board(title, job);
    dialog.ShowProgress();
    dialog.show();
    while (!worker.WaitDone(std::chrono::milliseconds(20))) {
        board.Update();
        dialog.ShowProgress();
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    dialog.hide();
    return true;
}

bool CQtHostUi::OpenProducedFile(const std::string& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}
