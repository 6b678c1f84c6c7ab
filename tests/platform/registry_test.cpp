// The registry stand-in: REGEDIT4 files, keys, values and the lookup order.
#include <cstdlib>
#include <fstream>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/registry.h"

namespace {

// Gives each test a registry file of its own and reads it back through the registry functions.
// SetUp makes a temporary directory and points SABLEX_REGISTRY at a file in it that does not exist
// yet; write creates or replaces that file, and query opens a key, reads one string value and
// closes the key. A test writes before it queries, except where the absent file is the case
// itself. TearDown restores the variable and removes the file and the directory, so anything else
// a test puts there must be gone by then, or rmdir fails.
class RegistryFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp fills in the Xs in place, so this has to be a writable array.
        char tmpl[] = "/tmp/sablex-reg-XXXXXX";
        dir_ = mkdtemp(tmpl);
        path_ = dir_ + "/registry.reg";
        const char* old = std::getenv("SABLEX_REGISTRY");
        saved_ = old ? old : "";
        // saved_ is empty both for an unset variable and for one set to nothing; this flag tells
        // TearDown which it was.
        had_ = old != nullptr;
        setenv("SABLEX_REGISTRY", path_.c_str(), 1);
    }
    void TearDown() override
    {
        if (had_)
            setenv("SABLEX_REGISTRY", saved_.c_str(), 1);
        else
            unsetenv("SABLEX_REGISTRY");
        std::remove(path_.c_str());
        rmdir(dir_.c_str());
    }
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before the next query.
    void write(const std::string& text) { std::ofstream(path_) << text; }

    // The value of `name` under `key`, or "<no key>" / "<no value>".
    std::string query(const char* key, const char* name, DWORD size = 260)
    {
        HKEY k;
        if (RegOpenKeyA(HKEY_LOCAL_MACHINE, key, &k) != ERROR_SUCCESS)
            return "<no key>";
        std::string buf(size, '\0');
        // n is the buffer size on the way in and, after ERROR_MORE_DATA, the size needed on the
        // way out.
        DWORD n = size, type = 0;
        LONG r = RegQueryValueExA(k, name, nullptr, &type,
                                  reinterpret_cast<unsigned char*>(buf.data()), &n);
        // Closed before the result is examined, so that none of the returns below leaves the key
        // open.
        RegCloseKey(k);
        if (r == ERROR_MORE_DATA)
            return "<more data " + std::to_string(n) + ">";
        if (r != ERROR_SUCCESS)
            return "<no value>";
        EXPECT_EQ(type, REG_SZ);
        // Going through c_str() stops at the first NUL and drops the unused rest of the buffer.
        return std::string(buf.c_str());
    }

    std::string dir_, path_, saved_;
    bool had_ = false;
};

const char kKey[] = "SOFTWARE\\Quillmark B.V.\\PostScript";

TEST_F(RegistryFile, ReadsValuesOfTheirOwnSectionOnly)
{
    // The other section comes first and has a value of the same name, so a lookup that ignored
    // sections would return /wrong.
    write("REGEDIT4\r\n\r\n"
          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\n"
          "\"FontPath\"=\"/wrong\"\r\n"
          "; a comment\r\n"
          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillmark B.V.\\PostScript]\r\n"
          "\"FontPath\"=\"/usr/share/sablex/fonts\"\r\n"
          "\"Count\"=dword:00000010\r\n");
    EXPECT_EQ(query(kKey, "FontPath"), "/usr/share/sablex/fonts");
    EXPECT_EQ(query(kKey, "fontpath"), "/usr/share/sablex/fonts");  // names ignore case
    EXPECT_EQ(query("software\\quillmark b.v.\\postscript", "FontPath"), "/usr/share/sablex/fonts");
    EXPECT_EQ(query(kKey, "Count"), "<no value>");  // only string values are read
    EXPECT_EQ(query("SOFTWARE\\Other", "FontPath"), "/wrong");
}

TEST_F(RegistryFile, UndoesBackslashEscapes)
{
    // Two levels of escaping meet here: four backslashes in the literal are two in the file, and
    // the reader turns those into one.
    write("REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillmark B.V.\\PostScript]\n"
          "\"FontPath\"=\"C:\\\\Fonts\\\\Type 1\"\n"
          "\"Quoted\"=\"say \\\"hi\\\"\"\n");
    EXPECT_EQ(query(kKey, "FontPath"), "C:\\Fonts\\Type 1");
    EXPECT_EQ(query(kKey, "Quoted"), "say \"hi\"");
}

TEST_F(RegistryFile, MissingFileKeyOrValueAreMissingKeysAndValues)
{
    EXPECT_EQ(query(kKey, "FontPath"), "<no key>");  // no file at all
    // Only the parent key is present here. Its FontPath must not be found through the longer key.
    write("REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillmark B.V.]\n\"FontPath\"=\"/x\"\n");
    EXPECT_EQ(query(kKey, "FontPath"), "<no key>");
    write("REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillmark B.V.\\PostScript]\n\"Other\"=\"/x\"\n");
    EXPECT_EQ(query(kKey, "FontPath"), "<no value>");
}

TEST_F(RegistryFile, AChangedFileIsReadAgain)
{
    const std::string head = "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillmark B.V.\\PostScript]\n";
    write(head + "\"FontPath\"=\"/one\"\n");
    EXPECT_EQ(query(kKey, "FontPath"), "/one");
    EXPECT_EQ(query(kKey, "FontPath"), "/one");  // the second read is the kept one
    // The same length: only the modification time tells the files apart
    // (set a second on, as a later write would).
    struct stat st;
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    write(head + "\"FontPath\"=\"/two\"\n");
    const timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec + 1, st.st_mtim.tv_nsec}};
    ASSERT_EQ(utimensat(AT_FDCWD, path_.c_str(), times, 0), 0);
    EXPECT_EQ(query(kKey, "FontPath"), "/two");
    // This text is shorter than the one before, so the size differs as well and no time has to be
    // set.
    write(head + "\"Other\"=\"/x\"\n");
    EXPECT_EQ(query(kKey, "FontPath"), "<no value>");
    std::remove(path_.c_str());
    EXPECT_EQ(query(kKey, "FontPath"), "<no key>");
}

TEST_F(RegistryFile, ValueLongerThanTheBufferReportsTheSizeItNeeds)
{
    std::string longval(300, 'a');
    write("REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillmark B.V.\\PostScript]\n\"FontPath\"=\"" +
          longval + "\"\n");
    // 300 characters and the closing NUL take 301 bytes, so 260 is too small and 301 is just
    // enough.
    EXPECT_EQ(query(kKey, "FontPath", 260), "<more data 301>");
    EXPECT_EQ(query(kKey, "FontPath", 301), longval);
}

TEST_F(RegistryFile, UserFileIsFoundWithoutTheVariable)
{
    // With the variable gone the lookup falls to sablex/registry.reg under XDG_CONFIG_HOME.
    // TearDown sets or unsets the variable again as it was.
    unsetenv("SABLEX_REGISTRY");
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string saved_xdg = xdg ? xdg : "";
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    std::string sub = dir_ + "/sablex";
    mkdir(sub.c_str(), 0700);
    std::string user = sub + "/registry.reg";
    std::ofstream(user) << "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillmark B.V.\\PostScript]\n"
                           "\"FontPath\"=\"/from/xdg\"\n";
    EXPECT_EQ(reg_file_path(), user);
    EXPECT_EQ(query(kKey, "FontPath"), "/from/xdg");
    std::remove(user.c_str());
    rmdir(sub.c_str());
    if (xdg)
        setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
