#include "shell/qt/QtHostUi.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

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
