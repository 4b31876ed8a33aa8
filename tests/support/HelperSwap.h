#pragma once

// Points the header probe at another helper program while it lives (a stand-in made by a
// test, or a path where none is); the real one comes back after it, or at restore(), with no
// helper of either kept idle and nothing remembered of a helper that could not run.

#include "library/ProbeHelper.h"

#include <QByteArray>
#include <QFile>
#include <QString>

class HelperSwap
{
public:
    explicit HelperSwap(const QString &program) : m_real(qgetenv("SAISEI_PROBE_HELPER"))
    {
        qputenv("SAISEI_PROBE_HELPER", QFile::encodeName(program));
        reset();
    }
    ~HelperSwap() { restore(); }
    HelperSwap(const HelperSwap &) = delete;
    HelperSwap &operator=(const HelperSwap &) = delete;

    void restore()
    {
        qputenv("SAISEI_PROBE_HELPER", m_real);
        reset();
    }

private:
    static void reset()
    {
        ProbeHelper::discardIdle();
        ProbeHelper::recheck();
    }

    QByteArray m_real;
};
