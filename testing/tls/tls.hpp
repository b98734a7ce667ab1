// testing::TestCerts: a fresh test CA and a server certificate for 127.0.0.1 and ::1, made at
// test time in a temporary folder (testing/tls/make-certs), removed again with the object.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace testing_tls {

struct TestCerts {
    std::filesystem::path dir;
    std::string ca;      // the CA bundle (for SSL_CERT_FILE)
    std::string chain;   // the server's certificate chain
    std::string key;     // the server's private key

    explicit TestCerts(const std::string& ca_name = "Test CA") {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vorna-tls-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        dir = tmpl;
        std::string cmd = std::string("'") + VORNA_SOURCE_DIR + "/testing/tls/make-certs' '" + dir.string() +
                          "' '" + ca_name + "'";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("make-certs failed");
        ca = (dir / "ca.pem").string();
        chain = (dir / "server.pem").string();
        key = (dir / "server.key").string();
    }
    ~TestCerts() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    TestCerts(const TestCerts&) = delete;
    TestCerts& operator=(const TestCerts&) = delete;
};

}  // namespace testing_tls
