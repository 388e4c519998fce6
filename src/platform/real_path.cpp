/*
 * Resolves a path by cutting names off its end until realpath accepts what is left, then tests
 * containment as a string prefix of two paths resolved that way.
 */
#include "platform/real_path.h"

#include "platform/text.h"

#include <cstdlib>
#include <string_view>

namespace dsl {

std::string resolvedPath(const std::string& path)
{
    std::string head = path;
    std::string tail;
    while (!head.empty()) {
        if (char* real = ::realpath(head.c_str(), nullptr)) {
            std::string out(real);
            std::free(real);  // realpath allocates with malloc
            // realpath leaves no trailing separator except on the root, where adding one would
            // give "//x".
            if (!tail.empty() && out.back() != kPathSeparator) {
                out += kPathSeparator;
            }
            return out + tail;
        }
        // Starting at size - 2 skips a trailing separator: "/a/b/" splits into "/a/" and "b/". For
        // one character the subtraction wraps, harmlessly, as the size test then ends the loop.
        const std::size_t cut = head.find_last_of(kPathSeparator, head.size() - 2);
        if (head.size() < 2 || cut == std::string::npos) {
            break;
        }
        tail.insert(0, head, cut + 1);
        head.resize(cut + 1);
    }
    return path;
}

bool liesInsideFolder(const std::string& path, const std::string& folder)
{
    std::string realFolder = resolvedPath(folder);
    if (realFolder.empty() || realFolder.back() != kPathSeparator) {
        realFolder += kPathSeparator;
    }
    // The folder itself is not inside: "/lib" is shorter than "/lib/".
    const std::string realPath = resolvedPath(path);
    // Compared by whole folder names: "/lib2/x" is not inside "/lib/".
    return realPath.size() > realFolder.size() && std::string_view(realPath).starts_with(realFolder);
}

}  // namespace dsl
