/*
 * Opens a VST3 module step by step. It resolves a bundle folder to its platform binary, checks
 * that the file exists and starts with the loader's magic bytes, loads it by absolute path, calls
 * the module entry, then takes the factory from GetPluginFactory. The destructor undoes this in
 * reverse: it releases the factory, calls the module exit, and mLibrary unloads the binary when it
 * is destroyed. Classes and FactoryInfo read the factory's descriptions into host structs, copying
 * fixed-size text fields with FieldText.
 */
#include "tools/host/Vst3Module.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "format/vst3/Utf16Text.h"
#include "platform/os/Utf8Path.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"

using namespace Steinberg;

namespace
{
// The module's own entry and exit: InitDll/ExitDll on Windows, ModuleEntry/ModuleExit
// (with the library handle) on Linux.
#ifdef _WIN32
using ModuleEntryProc = bool (*)();
constexpr const char* kModuleEntryName = "InitDll";
constexpr const char* kModuleExitName = "ExitDll";
constexpr const char* kBinaryFolder = "x86_64-win";
constexpr const char* kBinarySuffix = ".vst3";
constexpr const char* kPlatformName = "Windows x64";
#else
using ModuleEntryProc = bool (*)(void*);
constexpr const char* kModuleEntryName = "ModuleEntry";
constexpr const char* kModuleExitName = "ModuleExit";
constexpr const char* kBinaryFolder = "x86_64-linux";
constexpr const char* kBinarySuffix = ".so";
constexpr const char* kPlatformName = "Linux x86-64";
#endif
using ModuleExitProc = bool (*)();

// Copies up to the first NUL or the whole capacity, so a field filled to its end without a
// terminator is still read within bounds.
std::string FieldText(const char8* field, size_t capacity)
{
  size_t n = 0;
  while (n < capacity && field[n] != 0)
    ++n;
  return std::string(field, n);
}

// A file the loader can be asked to load: an ELF file on Linux, a PE file ("MZ") on Windows.
bool IsLoadableBinary(const std::string& path)
{
  char magic[4] = {};
  std::ifstream file(PathFromUtf8(path), std::ios::binary);
  // Files shorter than four bytes fail here and count as not loadable, on either platform.
  if (!file.read(magic, sizeof(magic)))
    return false;
#ifdef _WIN32
  return magic[0] == 'M' && magic[1] == 'Z';
#else
  return magic[0] == 0x7f && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
#endif
}

// Takes the capacity from the array type, so callers cannot pass a wrong size.
template <size_t N> std::string FieldText(const char8 (&field)[N]) { return FieldText(field, N); }
} // namespace

std::string Vst3Module::BinaryPathOf(const std::string& path)
{
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path bundle = PathFromUtf8(path);
  while (!bundle.empty() && !bundle.has_filename())
    bundle = bundle.parent_path(); // "X.vst3/" names the folder too
  if (bundle.extension() == ".vst3" && fs::is_directory(bundle, ec))
  {
    // With "/p/Foo.vst3" the stem is "Foo", so the binary is
    // "/p/Foo.vst3/Contents/x86_64-linux/Foo.so" on Linux, or the same under x86_64-win with a
    // .vst3 suffix on Windows.
    fs::path binary = bundle.stem();
    binary += kBinarySuffix;
    return Utf8FromPath(bundle / "Contents" / kBinaryFolder / binary);
  }
  // Anything else, including a folder without the .vst3 extension, is returned unchanged; Open
  // relies on this to tell non-bundle folders apart.
  return path;
}

std::unique_ptr<Vst3Module> Vst3Module::Open(const std::string& path, std::string& error)
{
  // Built first so that every early return destroys it, which releases only what was set up before
  // the failure.
  std::unique_ptr<Vst3Module> module(new Vst3Module());
  module->mBinaryPath = BinaryPathOf(path);
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status status = fs::status(PathFromUtf8(path), ec);
  if (!fs::exists(status))
  {
    error = "no VST3 bundle at " + path + ": it does not exist";
    return nullptr;
  }
  // BinaryPathOf returned the path unchanged, so this folder is not a .vst3 bundle.
  if (fs::is_directory(status) && module->mBinaryPath == path)
  {
    error = path + " is a folder but not a VST3 bundle (a bundle is a folder named NAME.vst3)";
    return nullptr;
  }
  if (!fs::is_regular_file(PathFromUtf8(module->mBinaryPath), ec))
  {
    error = path + " is not a VST3 bundle for " + kPlatformName + ": it has no " + module->mBinaryPath;
    return nullptr;
  }
  if (!IsLoadableBinary(module->mBinaryPath))
  {
    error = path + " is not a VST3 bundle: neither a NAME.vst3 folder nor a plug-in binary";
    return nullptr;
  }
  // An absolute path: a bare file name would make the loader search the library path.
  const std::string binary = Utf8FromPath(fs::absolute(PathFromUtf8(module->mBinaryPath), ec));
  std::string reason;
  if (!module->mLibrary.Load(binary, reason))
  {
    error = "cannot load " + module->mBinaryPath + ": " + reason;
    return nullptr;
  }
  auto entry = reinterpret_cast<ModuleEntryProc>(module->mLibrary.Symbol(kModuleEntryName));
  module->mGetFactory = reinterpret_cast<GetFactoryProc>(module->mLibrary.Symbol("GetPluginFactory"));
  if (!entry || !module->mGetFactory)
  {
    error = module->mBinaryPath + " is not a VST3 module (" + kModuleEntryName + " or GetPluginFactory missing)";
    return nullptr;
  }
#ifdef _WIN32
  const bool entered = entry();
#else
  const bool entered = entry(module->mLibrary.Handle());
#endif
  if (!entered)
  {
    error = std::string(kModuleEntryName) + " of " + module->mBinaryPath + " failed";
    return nullptr;
  }
  // Set before asking for the factory, so the destructor still calls the exit when
  // GetPluginFactory returns null.
  module->mEntered = true;
  module->mFactory = module->mGetFactory();
  if (!module->mFactory)
  {
    error = "GetPluginFactory of " + module->mBinaryPath + " returned no factory";
    return nullptr;
  }
  return module;
}

Vst3Module::~Vst3Module()
{
  // Released before the module exit, while the library's code is still loaded.
  if (mFactory)
    mFactory->release();
  if (mEntered)
    if (auto exitProc = reinterpret_cast<ModuleExitProc>(mLibrary.Symbol(kModuleExitName)))
      exitProc();
  // mLibrary unloads after this body, once the factory is released and the module has left.
}

Vst3FactoryEntry Vst3Module::FactoryInfo() const
{
  Vst3FactoryEntry entry;
  PFactoryInfo info;
  // Fields stay empty and flags stay 0 when there is no factory or the call fails.
  if (mFactory && mFactory->getFactoryInfo(&info) == kResultOk)
  {
    entry.vendor = FieldText(info.vendor);
    entry.url = FieldText(info.url);
    entry.email = FieldText(info.email);
    entry.flags = info.flags;
  }
  return entry;
}

std::vector<Vst3ClassEntry> Vst3Module::Classes() const
{
  std::vector<Vst3ClassEntry> classes;
  if (!mFactory)
    return classes;
  // Each successful query adds a reference, released after the loop; a factory that lacks an
  // interface leaves its pointer null, and that richer path is skipped.
  IPluginFactory2* factory2 = nullptr;
  IPluginFactory3* factory3 = nullptr;
  mFactory->queryInterface(IPluginFactory2::iid, reinterpret_cast<void**>(&factory2));
  mFactory->queryInterface(IPluginFactory3::iid, reinterpret_cast<void**>(&factory3));
  const int32 count = mFactory->countClasses();
  for (int32 i = 0; i < count; ++i)
  {
    Vst3ClassEntry entry;
    PClassInfoW infoW;
    PClassInfo2 info2;
    PClassInfo info;
    // Tries the Unicode info first, then PClassInfo2, then the basic PClassInfo, which leaves
    // flags, sub-categories, vendor and versions empty.
    if (factory3 && factory3->getClassInfoUnicode(i, &infoW) == kResultOk)
    {
      std::memcpy(entry.cid, infoW.cid, sizeof(TUID));
      entry.cardinality = infoW.cardinality;
      entry.category = FieldText(infoW.category);
      entry.name = Utf16ToUtf8(infoW.name, PClassInfo::kNameSize);
      entry.classFlags = infoW.classFlags;
      entry.subCategories = FieldText(infoW.subCategories);
      entry.vendor = Utf16ToUtf8(infoW.vendor, PClassInfoW::kVendorSize);
      entry.version = Utf16ToUtf8(infoW.version, PClassInfoW::kVersionSize);
      entry.sdkVersion = Utf16ToUtf8(infoW.sdkVersion, PClassInfoW::kVersionSize);
    }
    else if (factory2 && factory2->getClassInfo2(i, &info2) == kResultOk)
    {
      std::memcpy(entry.cid, info2.cid, sizeof(TUID));
      entry.cardinality = info2.cardinality;
      entry.category = FieldText(info2.category);
      entry.name = FieldText(info2.name);
      entry.classFlags = info2.classFlags;
      entry.subCategories = FieldText(info2.subCategories);
      entry.vendor = FieldText(info2.vendor);
      entry.version = FieldText(info2.version);
      entry.sdkVersion = FieldText(info2.sdkVersion);
    }
    else if (mFactory->getClassInfo(i, &info) == kResultOk)
    {
      std::memcpy(entry.cid, info.cid, sizeof(TUID));
      entry.cardinality = info.cardinality;
      entry.category = FieldText(info.category);
      entry.name = FieldText(info.name);
    }
    else
      continue;
    // A class that no info call describes is left out, so positions in the result can differ from
    // the factory's indices.
    classes.push_back(entry);
  }
  if (factory3)
    factory3->release();
  if (factory2)
    factory2->release();
  return classes;
}

const Vst3ClassEntry* Vst3Module::FindAudioEffect(const std::vector<Vst3ClassEntry>& classes)
{
  // The returned pointer points into classes and is valid only while that vector stays unchanged.
  for (const Vst3ClassEntry& entry : classes)
    if (entry.category == kVstAudioEffectClass)
      return &entry;
  return nullptr;
}

std::string ClassIdToHex(const TUID cid)
{
  std::string hex;
  char byte[3];
  for (int i = 0; i < 16; ++i)
  {
    // Two uppercase digits plus the terminator fill the 3-byte buffer; byte 0x0A gives "0A".
    std::snprintf(byte, sizeof(byte), "%02X", static_cast<unsigned char>(cid[i]));
    hex += byte;
  }
  return hex;
}
