#pragma once
// The about box: what the program knows of itself — its name and the window's title, what it is for,
// the version of its main database and its program folder — and an OK button that closes it.

#include <QDialog>

class CAboutDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};
