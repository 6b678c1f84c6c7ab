// A thread locale whose decimal point is a comma, for tests that numbers
// are written and read in the "C" locale whatever the thread's: the
// installed de_DE.UTF-8, or a numeric-only locale compiled with localedef
// (the locales package) into a temporary folder.
#ifndef SABLEX_TESTS_WRITERS_COMMA_LOCALE_H
#define SABLEX_TESTS_WRITERS_COMMA_LOCALE_H

#include <cstdlib>
#include <fstream>
#include <string>

#include <locale.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace testlocale {

// The locale, or (locale_t)0 when none can be had; the caller frees it.
inline locale_t comma_locale()
{
    if (locale_t l = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr)))
        return l;
    // The compiled locale is mapped once loaded; its folder goes at exit.
    static struct Folder {
        std::string path;
        ~Folder()
        {
            if (!path.empty())
                std::system(("rm -rf '" + path + "'").c_str());
        }
    } folder;
    std::string& dir = folder.path;
    if (dir.empty()) {
        char templ[] = "/tmp/sablex-locale-XXXXXX";
        if (!mkdtemp(templ))
            return static_cast<locale_t>(nullptr);
        dir = templ;
        std::ofstream(dir + "/comma.src") << "LC_NUMERIC\ndecimal_point \",\"\n"
                                             "thousands_sep \".\"\ngrouping 3;3\nEND LC_NUMERIC\n";
        const std::string cmd = "localedef -c -i '" + dir + "/comma.src' -f UTF-8 '" + dir +
                                "/xx_XX.UTF-8' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) == -1)
            return static_cast<locale_t>(nullptr);
    }
    // newlocale reads LOCPATH on every call; the variable is put back.
    const char* old = std::getenv("LOCPATH");
    const std::string saved = old ? old : "";
    setenv("LOCPATH", dir.c_str(), 1);
#if defined(__SANITIZE_ADDRESS__)
    // glibc keeps the split LOCPATH list of the call, a few bytes it never
    // frees; that is the C library's, not ours.
    __lsan_disable();
#endif
    locale_t l = newlocale(LC_NUMERIC_MASK, "xx_XX.UTF-8", static_cast<locale_t>(nullptr));
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    if (old)
        setenv("LOCPATH", saved.c_str(), 1);
    else
        unsetenv("LOCPATH");
    return l;
}

}  // namespace testlocale

#endif
