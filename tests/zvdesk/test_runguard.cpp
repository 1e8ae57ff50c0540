#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>

#include <unistd.h>

#include "runguard.h"

TEST(RunGuard, KeyHashIsSha1OfKeyAndSalt)
{
    EXPECT_EQ(generateKeyHash("abc", ""), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(generateKeyHash("ab", "c"), generateKeyHash("abc", ""));
    EXPECT_EQ(generateKeyHash(QStringLiteral("键"), "_s"),
              QString(QCryptographicHash::hash(QStringLiteral("键_s").toUtf8(), QCryptographicHash::Sha1).toHex()));
}

TEST(RunGuard, SecondGuardSeesTheFirst)
{
    const QString key = QString("zvtest-runguard-%1").arg(getpid());
    RunGuard first(key);
    EXPECT_FALSE(first.isAnotherRunning());
    ASSERT_TRUE(first.tryToRun());
    EXPECT_FALSE(first.isAnotherRunning()); // its own segment does not count
    {
        RunGuard second(key);
        EXPECT_TRUE(second.isAnotherRunning());
        EXPECT_FALSE(second.tryToRun());
    }
    first.release();
    RunGuard third(key);
    EXPECT_FALSE(third.isAnotherRunning());
    EXPECT_TRUE(third.tryToRun());
}
