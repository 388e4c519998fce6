// Stands in for datenblatt-extract in the tests. By the PDF's file name it crashes ("crash"),
// hangs ("hang"), eats memory until the limit stops it ("hog"), prints nonsense ("garbage") or
// exits with a failure ("fail"); any other file goes to the real worker.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        return 2;
    }
    const std::string path = argv[1];
    const std::string name = path.substr(path.rfind('/') + 1);
    if (name.find("crash") != std::string::npos) {
        std::raise(SIGSEGV);
    }
    if (name.find("hang") != std::string::npos) {
        for (;;) {
            ::pause();
        }
    }
    if (name.find("hog") != std::string::npos) {
        std::vector<char*> blocks;
        for (;;) {
            char* block = new char[std::size_t{64} << 20];
            std::memset(block, 1, std::size_t{64} << 20);
            blocks.push_back(block);
        }
    }
    if (name.find("garbage") != std::string::npos) {
        std::fputs("DSLTEXT1\nindexed\n2\n999\nshort", stdout);
        return 0;
    }
    if (name.find("fail") != std::string::npos) {
        return 1;
    }
    char* args[] = {const_cast<char*>(DSL_EXTRACT_WORKER), argv[1], nullptr};
    ::execv(args[0], args);
    return 127;
}
