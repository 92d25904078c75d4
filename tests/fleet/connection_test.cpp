// Connecting: where the servers are, as whom to come, and one clear line for each refusal.
#include "fleet/connection.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>

#include "nats_server.h"

namespace {

using testing::HasSubstr;

/** What came of connecting: the code, and the line for people. */
struct Outcome {
    uint32_t code;
    std::string line;
};

Outcome TryConnecting(const fleet::Access &access) {
    try {
        const fleet::Options options = fleet::MakeOptions(access);
        const fleet::Connection connection = fleet::Connect(access, options.get());
        return {fleet::CodeOf(natsConnection_Flush(connection.get())), ""};
    } catch (const fleet::Refusal &refusal) {
        return {refusal.Code(), refusal.what()};
    }
}

void ExpectRefusal(const fleet::Access &access, uint32_t code, const std::string &line) {
    const Outcome outcome = TryConnecting(access);
    EXPECT_EQ(outcome.code, code) << access.urls;
    EXPECT_THAT(outcome.line, HasSubstr(line));
    EXPECT_EQ(outcome.line.find('\n'), std::string::npos);
}

class Connecting : public testing::Test {
  protected:
    /** Makes a file with credentials. */
    std::string Credentials(const std::string &content, mode_t mode = 0600) {
        const std::string path = folder_.Path("credentials");
        WriteFile(path, Text(content));
        chmod(path.c_str(), mode);
        return path;
    }
    TempFolder folder_;
};

TEST_F(Connecting, GoesToOneOfSeveralServers) {
    const NatsServer server;
    EXPECT_EQ(TryConnecting({server.Url(), "", ""}).line, "");
    EXPECT_EQ(TryConnecting({"nats://127.0.0.1:1 , " + server.Url(), "", ""}).line, "");
    ExpectRefusal({"nats://someone:secret@127.0.0.1:1,nats://127.0.0.1:2", "", ""}, ECONNREFUSED,
                  "127.0.0.1:1,127.0.0.1:2: No server");
    for (const char *const url : {"127.0.0.1:4222", "http://127.0.0.1", "nats://", "nats://127.0.0.1,,", ",", ""}) {
        ExpectRefusal({url, "", ""}, EINVAL, "nats://host:port");
    }
}

TEST_F(Connecting, NeedsTheCredentialsThatTheServerKnows) {
    const NatsServer server("authorization { user: anna, password: secret }");
    EXPECT_EQ(TryConnecting({server.Url(), Credentials("anna\nsecret\n"), ""}).line, "");
    ExpectRefusal({server.Url(), Credentials("anna\nwrong\n"), ""}, EACCES, ": Authorization Violation");
    ExpectRefusal({server.Url(), "", ""}, EACCES, "Authorization Violation");
    ExpectRefusal({server.Url(), Credentials("anna\nsecret\n", 0640), ""}, EACCES, "nobody else may read");
    ExpectRefusal({server.Url(), Credentials("anna"), ""}, EINVAL, "two lines");
    ExpectRefusal({server.Url(), folder_.Path("missing"), ""}, ENOENT, "missing: No such file");
}

TEST_F(Connecting, TrustsOneAuthorityAndOneName) {
    MakeAuthority(folder_, "good");
    MakeAuthority(folder_, "other");
    const std::string certificate = folder_.Path("good.pem"), key = folder_.Path("good.key");
    const NatsServer server("tls { cert_file: \"" + certificate + "\", key_file: \"" + key + "\" }");
    const NatsServer plain;
    const std::string good = folder_.Path("good-ca.pem"), url = server.Url("tls", "localhost");
    EXPECT_EQ(TryConnecting({url, "", good}).line, "");
    ExpectRefusal({url, "", folder_.Path("other-ca.pem")}, EACCES, "certificate");
    ExpectRefusal({url, "", ""}, EACCES, "certificate");
    ExpectRefusal({server.Url("nats", "localhost"), "", ""}, EACCES, "certificate");
    ExpectRefusal({server.Url("tls", "127.0.0.1"), "", good}, EACCES, "IP address mismatch");
    ExpectRefusal({url, "", key}, EACCES, "no certificates");
    ExpectRefusal({plain.Url("tls"), "", good}, EACCES, "Secure Connection not available");
    ExpectRefusal({plain.Url("nats"), "", good}, EACCES, "Secure Connection not available");
}

TEST_F(Connecting, KeepsItsSocketsFromOtherPrograms) {
    const NatsServer server;
    const fleet::Access access{server.Url(), "", ""};
    const fleet::Options options = fleet::MakeOptions(access);
    const fleet::Connection connection = fleet::Connect(access, options.get());
    int sockets = 0;
    for (int fd = 3; fd < 100; ++fd) {
        struct stat status = {};
        if (fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode)) {
            ++sockets;
            EXPECT_EQ(fcntl(fd, F_GETFD), FD_CLOEXEC);
        }
    }
    EXPECT_EQ(sockets, 1);
}

}  // namespace
