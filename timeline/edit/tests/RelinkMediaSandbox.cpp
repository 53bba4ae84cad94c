#include "timeline/edit/tests/RelinkMediaSandbox.h"

#include "media/store/tests/DataSourceManagerFixture.h"

struct RelinkMediaSandbox::Impl : DataSourceManagerTest {
  void TestBody() override {}
  void Up() { SetUp(); }
  void Down() { TearDown(); }
  void Format() { FormatDevice(u"M:\\", u"Alpha"); }
  void Wave(const std::string& relative) { WriteWave(relative); }
  void File(const std::string& relative, const std::string& bytes) { Touch(relative, bytes); }
  void Run() { Start(); }
};

RelinkMediaSandbox::RelinkMediaSandbox() : m_impl(std::make_unique<Impl>()) { m_impl->Up(); }

RelinkMediaSandbox::~RelinkMediaSandbox() { m_impl->Down(); }

void RelinkMediaSandbox::FormatMediaDrive() { m_impl->Format(); }

void RelinkMediaSandbox::Write(const std::string& relative, const std::string& bytes) {
  if (bytes.empty()) {
    m_impl->Wave(relative);
  } else {
    m_impl->File(relative, bytes);
  }
}

void RelinkMediaSandbox::Start() { m_impl->Run(); }
