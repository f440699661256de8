#pragma once

// Starting the real launcher as the main program does, and reading what it sealed, for the
// tests that run it as a separate process. Include only from test programs that link Qt.

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "Sealkit/SealkitFacade.h"
#include "support/TestFiles.h"

namespace m2::test {

// Starts `program` with the one argument and exactly the environment given ("NAME=value"
// entries), and writes `password` to its standard input, which then closes: the password
// arrives on a pipe, as from the main program.
inline void startWithPassword(QProcess& process, const std::filesystem::path& program,
                              const std::string& argument,
                              const std::vector<std::string>& environment,
                              const std::string& password) {
    QProcessEnvironment env;
    for (const std::string& entry : environment) {
        const auto equals = entry.find('=');
        env.insert(QString::fromStdString(entry.substr(0, equals)),
                   QString::fromStdString(entry.substr(equals + 1)));
    }
    process.setProcessEnvironment(env);
    process.start(QString::fromStdString(program.string()), {QString::fromStdString(argument)});
    ASSERT_TRUE(process.waitForStarted(10000));
    process.write(password.data(), static_cast<qint64>(password.size()));
    ASSERT_TRUE(process.waitForBytesWritten(10000));
    process.closeWriteChannel();
}

// What `read` finds in the plain file of the sealed file `sealed`, decrypted from a copy so
// the sealed file stays as it is; an empty text when it does not open.
template <class Read>
[[nodiscard]] std::string readDecrypted(const std::filesystem::path& sealed,
                                        const std::string& password, Read&& read) {
    const TempDir dir;
    const std::filesystem::path copy = dir / sealed.filename();
    std::error_code error;
    std::filesystem::copy_file(sealed, copy, error);
    if (error) {
        return {};
    }
    Decryptor decryptor(password, "");
    const SealkitOutcome plain = decryptor.decryptFileOutcome(copy.string(), "");
    return plain.succeeded() ? read(std::filesystem::path(plain.path)) : std::string();
}

}  // namespace m2::test
