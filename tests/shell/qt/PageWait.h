#pragma once
// Waiting for the browser engine in the desktop shell's tests: the event loop runs meanwhile.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWebEnginePage>
#include <functional>
#include <string>

// Lets the event loop run until the condition holds; false when it did not within the time.
inline bool WaitUntil(const std::function<bool()>& condition, int milliseconds = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// Runs a script in the page's top document and answers its value as text.
inline std::string RunPageScript(QWebEnginePage* page, const std::string& script) {
    bool done = false;
    QString result;
    page->runJavaScript(QString::fromStdString(script), [&](const QVariant& value) {
        result = value.toString();
        done = true;
    });
    EXPECT_TRUE(WaitUntil([&]() { return done; })) << script;
    return result.toStdString();
}

// Waits until the page's top document is the one at that path and has loaded.
inline bool WaitForPagePath(QWebEnginePage* page, const std::string& path) {
    return WaitUntil([&]() {
        return RunPageScript(page, "location.pathname + ' ' + document.readyState") == path + " complete";
    });
}

// The title of the page in the main page's frame "mainframe": the kit's header on a page of ours, the
// heading of a stand-in page otherwise.
inline constexpr const char* kMenuPageTitle =
    "(function () { try { var d = frames['mainframe'].document;"
    " return (d.querySelector('.kit-title') || d.getElementById('name') || {}).textContent || ''; }"
    " catch (e) { return ''; } })()";
