// The library's DELETE-DIR over a tree that holds symbolic links (which a
// script cannot make): a link to a directory lists like a directory, but
// deleting the tree removes the link and never what it points to.

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "booted-fixture.hpp"

namespace {

class File_Library : public Booted {
  protected:
    std::string dir;

    void SetUp() override {
        Booted::SetUp();
        ASSERT_EQ(Run("sys/init-schemes for-each c builtin-extensions [load-extension c] 1"), "1");
        std::vector<char> buf = {'/', 't', 'm', 'p', '/', 'o', 'x', 'l', '-', 'l', 'i', 'b',
                                 '-', 'X', 'X', 'X', 'X', 'X', 'X', '\0'};
        ASSERT_TRUE(mkdtemp(buf.data()) != nullptr);
        dir = buf.data();
    }

    void TearDown() override {
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
        Booted::TearDown();
    }

    void Make_Dir(const std::string &name) {
        ASSERT_EQ(mkdir((dir + "/" + name).c_str(), 0777), 0) << name;
    }

    void Put(const std::string &name) {
        FILE *fp = fopen((dir + "/" + name).c_str(), "wb");
        ASSERT_TRUE(fp != nullptr) << name;
        fputs("x", fp);
        fclose(fp);
    }

    void Link(const std::string &target, const std::string &name) {
        ASSERT_EQ(symlink((dir + "/" + target).c_str(), (dir + "/" + name).c_str()), 0) << name;
    }

    bool Exists(const std::string &name) {
        struct stat st;
        return lstat((dir + "/" + name).c_str(), &st) == 0;
    }

    std::string File(const std::string &name) { return "%" + dir + "/" + name; }
};

TEST_F(File_Library, DeleteDirRemovesLinksNotWhatTheyPointTo)
{
    Make_Dir("keep");
    Put("keep/k.txt");
    Make_Dir("tree");
    Make_Dir("tree/sub");
    Put("tree/sub/f.txt");
    Link("keep", "tree/dir-link");
    Link("keep/k.txt", "tree/file-link");
    Link("missing", "tree/dangling");

    // The listing shows the link to a directory as a directory.
    EXPECT_EQ(Run("sort read " + File("tree/")), "[%dangling %dir-link/ %file-link %sub/]");

    EXPECT_EQ(Run("delete-dir " + File("tree/")), File("tree/"));
    EXPECT_FALSE(Exists("tree"));
    EXPECT_TRUE(Exists("keep/k.txt"));
}

TEST_F(File_Library, DeleteDirOfALinkRemovesTheLinkOnly)
{
    Make_Dir("keep");
    Put("keep/k.txt");
    Link("keep", "top");

    EXPECT_EQ(Run("delete-dir " + File("top/")), File("top/"));
    EXPECT_FALSE(Exists("top"));
    EXPECT_TRUE(Exists("keep/k.txt"));
}

}  // namespace
