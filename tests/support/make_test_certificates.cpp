// The CTest fixture that makes the stand-ins' certificates once for a whole test run.
#include "support/https_stub.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_test_certificates DIR\n");
    return 2;
  }
  if (!TestCertificates::makeIn(QString::fromLocal8Bit(argv[1]))) {
    // Not a failure of the run: each test then tries to make its own, and skips its
    // network cases without openssl.
    std::fprintf(stderr, "make_test_certificates: openssl could not make the certificates\n");
  }
  return 0;
}
