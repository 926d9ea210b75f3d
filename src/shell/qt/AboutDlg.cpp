#include "shell/qt/AboutDlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>

#include "env/SysEnv.h"
#include "util/HostUi.h"

namespace {

// The newest version row of the main database without its upgrade mark ("20090415_M" is 20090415);
// empty when it cannot be read.
std::string ReadDatabaseVersion() {
    CppSQLite3Table newest;
    if (!GetSysEnv().tryGetTable("select ver from csversion order by ver desc limit 1", newest) ||
        newest.GetRowCountOrZero() < 1)
        return std::string();
    std::string version = newest.GetCellText(0);
    if (version.size() > 2 && version.compare(version.size() - 2, 2, "_M") == 0)
        version.resize(version.size() - 2);
    return version;
}

QLabel* MakeValue(const std::string& text, QWidget* parent) {
    auto* label = new QLabel(QString::fromStdString(text), parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromStdString("关于 " + GetAppTitle()));
    setObjectName("about");

    auto* layout = new QVBoxLayout(this);
    auto* name = new QLabel(QString::fromStdString(GetAppTitle()), this);
    QFont nameFont = name->font();
    nameFont.setBold(true);
    nameFont.setPointSize(nameFont.pointSize() + 4);
    name->setFont(nameFont);
    layout->addWidget(name);
    layout->addWidget(new QLabel(QStringLiteral("定期统计报表的制度设计、数据采集、审核、汇总与查询。"), this));

    auto* facts = new QFormLayout();
    const CGSysEnv& env = GetSysEnv();
    if (!env.prefs.windowTitle.empty() && env.prefs.windowTitle != GetAppTitle())
        facts->addRow(QStringLiteral("窗口标题："), MakeValue(env.prefs.windowTitle, this));
    const std::string version = ReadDatabaseVersion();
    if (!version.empty())
        facts->addRow(QStringLiteral("数据库版本："), MakeValue(version, this));
    facts->addRow(QStringLiteral("程序目录："), MakeValue(CGSysEnv::GetAppPath(), this));
    layout->addLayout(facts);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}
