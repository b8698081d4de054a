#pragma once
// The one place where the program's C++ differs between Qt 6 (Linux and the
// 64-bit Windows program) and Qt 5.15 (the 32-bit Windows program, for
// Windows 7). Everything else is written to what both versions have. It
// lives in the lowest folder that uses Qt, so every folder above can use it.

#include <QCoreApplication>
#include <QProcess>
#include <QtGlobal>

#include <functional>
#include <utility>

/// A QProcess that runs a function in the child between fork and exec, on
/// Unix (setChildModifier): Qt 6 takes the function there only, Qt 5.15
/// calls a virtual function.
class ChildProcess final : public QProcess {
public:
    using QProcess::QProcess;
#if QT_VERSION_MAJOR >= 6
#if defined(Q_OS_UNIX)
    void setChildModifier(std::function<void()> modifier) {
        setChildProcessModifier(std::move(modifier));
    }
#endif
#else
    void setChildModifier(std::function<void()> modifier) {
        m_modifier = std::move(modifier);
    }

protected:
    void setupChildProcess() override {
        if (m_modifier)
            m_modifier();
    }

private:
    std::function<void()> m_modifier;
#endif
};

/// Scales the window for a high-DPI screen by the screen's own factor (150%
/// gives 1.5), as Qt 6 always does, so the window looks the same with both.
/// Qt 5.15 scales only when asked to, before the application object exists,
/// and then rounds the factor to a whole number unless told otherwise; a
/// rounding the user chose (QT_SCALE_FACTOR_ROUNDING_POLICY) is kept.
inline void scaleForHighDpiScreens() {
#if QT_VERSION_MAJOR < 6
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    if (!qEnvironmentVariableIsSet("QT_SCALE_FACTOR_ROUNDING_POLICY"))
        qputenv("QT_SCALE_FACTOR_ROUNDING_POLICY", "PassThrough");
#endif
}
