/*
 * Finds optional modules beside the running executable and resolves a symbol in them with dlopen
 * and dlsym. The path from besideExecutable may be empty, which moduleFilePresent answers with
 * false.
 */
#include "process/plugin.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace fluxskel {

std::string besideExecutable(const std::string& file) {
    char exe[PATH_MAX];
    // readlink adds no terminator, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return {};
    const std::string self(exe, std::size_t(n));
    const std::size_t slash = self.find_last_of('/');
    return slash == std::string::npos ? std::string() : self.substr(0, slash + 1) + file;
}

bool moduleFilePresent(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), R_OK) == 0;
}

void* loadModuleSymbol(const std::string& path, const char* name, std::string& error) {
    // RTLD_LOCAL: the module's own copies of shared code stay its own.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* why = dlerror();
        error = why ? why : "the module cannot be opened";
        return nullptr;
    }
    // Clears any older message, so that the dlerror below speaks of this lookup.
    dlerror();
    void* symbol = dlsym(module, name);
    if (symbol == nullptr) {
        const char* why = dlerror();
        error = why ? why : std::string("the module has no symbol ") + name;
        // Only a failed lookup closes the module; on success the handle stays open, which keeps
        // the returned address valid.
        dlclose(module);
    }
    return symbol;
}

}  // namespace fluxskel
