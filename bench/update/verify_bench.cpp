// Verifies one package with the update service's verifier and with
// `minisign -V`, alternately, and prints the median time of each.
//
// usage: update_verify_bench PACKAGE SIGNATURE PUBLIC_KEY_FILE [RUNS]

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "updater/minisign.h"

namespace {

using orva::updater::PublicKey;
using orva::updater::Signature;
using orva::updater::SignatureVerifier;
using Clock = std::chrono::steady_clock;

// Reads the whole file as bytes; a path that cannot be opened gives an empty string rather than an
// error.
std::string read_file(char const* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// What the service does with a package: hash it as it is read, then verify.
bool verify_ours(char const* package, PublicKey const& key, Signature const& signature) {
    // A key and signature pair that create refuses counts as a failed verification, which time_ms
    // turns into an exit.
    auto verifier = SignatureVerifier::create(key, signature);
    if (!verifier)
        return false;
    int fd = ::open(package, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The package is hashed in 64 KiB pieces as it is read, so it is never held whole in memory.
    std::vector<unsigned char> buffer(64 * 1024);
    ssize_t n;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0)
        verifier->update({buffer.data(), static_cast<std::size_t>(n)});
    ::close(fd);
    // n is 0 only when the loop reached end of file; a read error leaves it at -1, and finish is
    // then never called.
    return n == 0 && verifier->finish().has_value();
}

bool verify_minisign(char const* package, char const* signature, char const* public_key) {
    pid_t pid = ::fork();
    // The child sends minisign's output to /dev/null so it does not mix with the results; if
    // minisign cannot be started, status 127 fails the run.
    if (pid == 0) {
        int null_fd = ::open("/dev/null", O_WRONLY);
        ::dup2(null_fd, 1);
        ::execlp("minisign", "minisign", "-V", "-q", "-p", public_key, "-x", signature, "-m", package,
                 nullptr);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A signal or a nonzero exit status counts as a failed verification.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    // An even count averages the two middle values: sorted {3, 5, 8, 10} gives (5 + 8) / 2 = 6.5.
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

template <class F>
double time_ms(F&& f) {
    auto start = Clock::now();
    // A failed verification ends the program with status 1, so no failed run reaches a median.
    if (!f()) {
        std::fprintf(stderr, "verification failed\n");
        std::exit(1);
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s PACKAGE SIGNATURE PUBLIC_KEY_FILE [RUNS]\n", argv[0]);
        return 2;
    }
    char const* package = argv[1];
    char const* signature_file = argv[2];
    char const* public_key_file = argv[3];
    // atoi gives 0 for text that is not a number.
    int runs = argc > 4 ? std::atoi(argv[4]) : 15;

    auto key = orva::updater::parse_public_key_file(read_file(public_key_file));
    auto signature = orva::updater::parse_signature(read_file(signature_file));
    if (!key || !signature) {
        std::fprintf(stderr, "cannot read the key or the signature\n");
        return 1;
    }

    // One untimed round of each brings the file into the page cache.
    time_ms([&] { return verify_ours(package, *key, *signature); });
    time_ms([&] { return verify_minisign(package, signature_file, public_key_file); });

    std::vector<double> ours, reference;
    // Alternating the verifiers in each round means a slow spell of the machine falls on both of
    // them.
    for (int i = 0; i < runs; ++i) {
        ours.push_back(time_ms([&] { return verify_ours(package, *key, *signature); }));
        reference.push_back(
            time_ms([&] { return verify_minisign(package, signature_file, public_key_file); }));
    }
    double a = median(ours);
    double b = median(reference);
    std::printf("runs: %d\n", runs);
    std::printf("update service verifier: median %.1f ms\n", a);
    std::printf("minisign -V:             median %.1f ms\n", b);
    // minisign's time includes starting a process, which the in-process verifier does not pay.
    std::printf("ratio (ours / minisign): %.3f\n", a / b);
    return 0;
}
