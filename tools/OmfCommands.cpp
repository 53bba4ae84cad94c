// orvix-tool omf: OMF containers as the OMF code reads and writes them.
//
//   omf label FILE                  the label's fields and the byte-swap decision
//   omf dump FILE [--objects] [--props] [--media]
//                                   every object by class with its container id,
//                                   every property by name, type and value, and for
//                                   data values the byte offset and length of their
//                                   data in the file (without options: objects and
//                                   properties)
//   omf make SPEC.json OUT.omf [--rev 1|2]
//                                   writes a container from a JSON description:
//     {"objects": [OBJECT...], "head": {PROPS}, "pad_to": BYTES}
//     OBJECT: {"name": "label for @references", "class": "CMOB", "props": {PROPS}}
//     a property value: 5 (omfi:Int32), "text" (omfi:String), {"ref": OBJECT or "@name"}
//     (omfi:ObjRef), [OBJECT or "@name", ...] (omfi:ObjRefArray), {"data": "FILE"}
//     (omfi:DataValue, the file's bytes), {"type": T, "int": N, "size": 1|2|4|8},
//     {"type": T, "hex": "0a0b"}, {"mobid": N} (omfi:UID)
//   "pad_to" leaves a sparse hole so that the table of contents starts there.
//   omf edls FILE [--option KEY=VALUE ...] [--search DIR[:sub] ...]
//                                   reads every composition as the import's first pass
//                                   does and prints each with its tracks and clips
//   omf media FILE                  the embedded sound of each file mob (rate, format,
//                                   where its samples lie in the file) and each
//                                   master-mob track with its pieces and length
//   omf pictures FILE [--quality full|field] [--out RAW [--media N] [--first N] [--count K]
//                [--format uyvy|rgb24|bgra]]
//                                   the picture file mobs with what their descriptors say,
//                                   and what the media registration makes of each (a DV
//                                   region's offset and length, or an importer source);
//                                   with --out the frames of registered medium N
//   omf import FILE (--project P | --new A V) [--externalfiles ...] [--clipname ...]
//              [--eqprerender 0|1] [--search DIR[:sub]] [--answers A,B] [--map L=DIR] ...
//                                   the import into a project, as formats import
//                                   --format omf runs it (its other options pass on)
#include <sys/stat.h>

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <filesystem>

#include "formats/omf/BentoContainer.h"
#include "formats/omf/OmfEmbeddedPictures.h"
#include "formats/omf/OmfFileMedia.h"
#include "formats/omf/OmfLowLevelScans.h"
#include "formats/omf/OmfMasterMobEmulator.h"
#include "formats/omf/OmfMasterMobMedia.h"
#include "formats/omf/OmfSessionHolder.h"
#include "media/audio/SoundFileInfo.h"
#include "platform/WinText.h"
#include "tools/FormatsImport.h"
#include "formats/omf/OmfImportDriver.h"
#include "timeline/model/ProjectRecords.h"
#include "formats/omf/OmfToolkit.h"
#include "formats/omf/OmfToolkitAdditions.h"
#include "tools/ToolCommand.h"
#include "formats/omf/OmfExportContext.h"
#include "media/store/DataSourceManager.h"
#include "mixer/StudioModelEditAdapter.h"
#include "platform/DriveTable.h"
#include "media/store/VVideoFrameBuffer.h"
#include "media/store/VVideoSource.h"
#include "platform/ReplaceFile.h"
#include "runtime/AppFolders.h"
#include "runtime/StartUpSweep.h"
#include "runtime/ConfigSections.h"
#include "runtime/HeadlessUI.h"
#include "runtime/RegistryConfig.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"

namespace {

// A small JSON reader, enough for fixture descriptions.
struct Json {
  // Declared here and made below, where a member's pair of key and Json is complete.
  Json();
  Json(const Json&);
  Json(Json&&) noexcept;
  Json& operator=(const Json&);
  Json& operator=(Json&&) noexcept;
  ~Json();

  // Says which of the fields below holds the value; the others keep their defaults. A JSON null
  // and a default-made Json are therefore the same thing.
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  // A vector rather than a map, so members keep the order of the text and a repeated key stays in
  // the list. SpecWriter uses the addresses of nodes in this tree as map keys, so the tree must
  // not be copied, moved or grown between Declare and the last Props.
  std::vector<std::pair<std::string, Json>> members;
  const Json* Get(const std::string& key) const;
};

Json::Json() = default;
Json::Json(const Json&) = default;
Json::Json(Json&&) noexcept = default;
Json& Json::operator=(const Json&) = default;
Json& Json::operator=(Json&&) noexcept = default;
Json::~Json() = default;

// A linear search in which the first of two equal keys wins. On a string, number or array the
// member list is empty, so the result is nullptr and callers need not test the kind first.
const Json* Json::Get(const std::string& key) const {
  for (const auto& [k, v] : members) {
    if (k == key) return &v;
  }
  return nullptr;
}

class JsonParser {
 public:
  // Keeps a reference to the text, not a copy: the caller's string must outlive the parser, so a
  // temporary must not be passed here.
  explicit JsonParser(const std::string& text) : m_text(text) {}
  // Accepts one value of any kind with white space around it; "{} x" fails at the x. That the top
  // value is an object is checked by the caller.
  bool Parse(Json& out) {
    if (!Value(out, 0)) return false;
    Skip();
    return m_at == m_text.size() || Fail("trailing characters");
  }
  std::string error;

 private:
  // The first message wins, so the text names the innermost place where parsing stopped and not
  // the levels that gave up after it. It returns false so that it can end a return statement or
  // stand behind an "||".
  bool Fail(const char* what) {
    if (error.empty()) error = std::string(what) + " at byte " + std::to_string(m_at);
    return false;
  }
  void Skip() {
    while (m_at < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_at]))) ++m_at;
  }
  bool String(std::string& out) {
    ++m_at;
    while (m_at < m_text.size() && m_text[m_at] != '"') {
      char c = m_text[m_at++];
      if (c == '\\') {
        if (m_at >= m_text.size()) return Fail("bad escape");
        const char e = m_text[m_at++];
        c = e == 'n' ? '\n' : e == 't' ? '\t' : e;
      }
      out += c;
    }
    if (m_at >= m_text.size()) return Fail("unterminated string");
    ++m_at;
    return true;
  }
  // Recursive descent: each nested value is one more call, so the depth limit bounds the stack.
  // The top value has depth 0. On success m_at stands just behind the value; the caller skips the
  // white space that follows.
  bool Value(Json& out, int depth) {
    if (depth > 64) return Fail("nesting too deep");
    Skip();
    if (m_at >= m_text.size()) return Fail("unexpected end");
    const char c = m_text[m_at];
    if (c == '{') {
      out.kind = Json::kObject;
      ++m_at;
      Skip();
      // The comma operator steps over the brace and then returns true. The empty object needs its
      // own test because the loop below demands a key; for the same reason {"a":1,} fails with
      // "expected a key".
      if (m_at < m_text.size() && m_text[m_at] == '}') return ++m_at, true;
      for (;;) {
        Skip();
        if (m_at >= m_text.size() || m_text[m_at] != '"') return Fail("expected a key");
        std::string key;
        if (!String(key)) return false;
        Skip();
        if (m_at >= m_text.size() || m_text[m_at] != ':') return Fail("expected ':'");
        ++m_at;
        Json v;
        if (!Value(v, depth + 1)) return false;
        // The child is complete before it is moved in. Growth of the vector moves earlier
        // children, so node addresses are settled only when the whole parse is over.
        out.members.emplace_back(key, std::move(v));
        Skip();
        if (m_at < m_text.size() && m_text[m_at] == ',') {
          ++m_at;
          continue;
        }
        if (m_at < m_text.size() && m_text[m_at] == '}') return ++m_at, true;
        return Fail("expected ',' or '}'");
      }
    }
    if (c == '[') {
      out.kind = Json::kArray;
      ++m_at;
      Skip();
      if (m_at < m_text.size() && m_text[m_at] == ']') return ++m_at, true;
      for (;;) {
        Json v;
        if (!Value(v, depth + 1)) return false;
        out.items.push_back(std::move(v));
        Skip();
        if (m_at < m_text.size() && m_text[m_at] == ',') {
          ++m_at;
          continue;
        }
        if (m_at < m_text.size() && m_text[m_at] == ']') return ++m_at, true;
        return Fail("expected ',' or ']'");
      }
    }
    if (c == '"') {
      out.kind = Json::kString;
      return String(out.text);
    }
    // The word is compared as a prefix. "truex" thus reads as true here, and the leftover x then
    // fails in the caller, which expects a comma, a closing bracket or the end.
    for (const char* word : {"true", "false", "null"}) {
      if (m_text.compare(m_at, std::strlen(word), word) == 0) {
        m_at += std::strlen(word);
        out.kind = word[0] == 'n' ? Json::kNull : Json::kBool;
        out.boolean = word[0] == 't';
        return true;
      }
    }
    size_t used = 0;
    try {
      // Whatever is not a string, container or word must be a number. The substr spares a copy of
      // the rest of the text for each number, and used tells how many characters belonged to it:
      // "12, 5" gives 12 and used 2. stod throws when nothing converts or the value is out of
      // range, and both become "bad value".
      out.number = std::stod(m_text.substr(m_at, 40), &used);
    } catch (...) {
      return Fail("bad value");
    }
    out.kind = Json::kNumber;
    m_at += used;
    return true;
  }
  const std::string& m_text;
  size_t m_at = 0;
};

// omf make ------------------------------------------------------------------------------

class SpecWriter {
 public:
  // The writer does not own the file; RunMake closes it. The order of calls is Declare for every
  // object, then FillAll, then Props for the head. The folder is the base for relative "data"
  // paths.
  SpecWriter(OmfFile* file, std::string folder) : m_file(file), m_folder(std::move(folder)) {}
  std::string error;

  // Objects are made before their properties, so that "@name" references reach
  // objects described later too.
  bool Declare(const Json& spec) {
    if (spec.kind != Json::kObject) return Fail("an object must be a JSON object");
    const Json* cls = spec.Get("class");
    if (cls == nullptr || cls->kind != Json::kString || cls->text.size() != 4) return Fail("an object needs a 4-character class");
    omfObject_t id = 0;
    if (omfsObjectNew(m_file, cls->text.c_str(), &id) != OM_ERR_NONE) return Fail("cannot make an object");
    // The node's address identifies the object, so that Target can later find an inline object's
    // id from the same node in the tree.
    m_ids[&spec] = id;
    // The name is optional and serves "@name" references. When two objects share a name, the one
    // declared later takes it.
    if (const Json* name = spec.Get("name"); name != nullptr && name->kind == Json::kString) m_names[name->text] = id;
    if (const Json* props = spec.Get("props"); props != nullptr) {
      // Objects written inline inside property values are made now as well, to any depth, since
      // Declare and DeclareNested call each other.
      for (const auto& [key, value] : props->members) {
        if (!DeclareNested(value)) return false;
      }
    }
    return true;
  }
  bool Fill(const Json& spec) {
    // The index operator would add an entry with id 0 for an unknown node. FillAll passes keys
    // taken from the map itself, so nothing is inserted while it iterates.
    const omfObject_t id = m_ids[&spec];
    if (const Json* props = spec.Get("props"); props != nullptr) {
      if (!Props(id, *props)) return false;
    }
    return true;
  }
  // Goes through the map, which is ordered by node address and not by the order in the
  // description. That does no harm because every id exists by now. Inline objects have entries of
  // their own, so Prop writes a reference to them and need not descend.
  bool FillAll() {
    for (const auto& [spec, id] : m_ids) {
      if (!Fill(*spec)) return false;
    }
    return true;
  }
  // Public because the head has no entry in m_ids: RunMake gets its id from the toolkit and hands
  // the properties over directly.
  bool Props(omfObject_t id, const Json& props) {
    for (const auto& [key, value] : props.members) {
      if (!Prop(id, key, value)) return false;
    }
    return true;
  }

 private:
  bool Fail(const std::string& text) {
    if (error.empty()) error = text;
    return false;
  }
  // Finds objects in the two places where a property value can hold one: as an array element and
  // behind "ref". "@name" strings are passed over, as they point to objects declared elsewhere,
  // and forms such as {"data": ...} describe a value and not an object.
  bool DeclareNested(const Json& value) {
    if (value.kind == Json::kArray) {
      for (const Json& item : value.items) {
        if (item.kind == Json::kObject && !Declare(item)) return false;
      }
    } else if (value.kind == Json::kObject) {
      if (const Json* ref = value.Get("ref"); ref != nullptr && ref->kind == Json::kObject) return Declare(*ref);
    }
    return true;
  }
  bool Target(const Json& item, omfObject_t* id) {
    // "@clip" looks up the name "clip". This works whatever the order in the description, because
    // no property is written before all declarations are done.
    if (item.kind == Json::kString && !item.text.empty() && item.text[0] == '@') {
      auto it = m_names.find(item.text.substr(1));
      if (it == m_names.end()) return Fail("no object named " + item.text);
      *id = it->second;
      return true;
    }
    // Finds an object written inline by its node address. A number, or a string without "@", has
    // no entry and ends in the error.
    auto it = m_ids.find(&item);
    if (it == m_ids.end()) return Fail("a reference must be an object or \"@name\"");
    *id = it->second;
    return true;
  }
  // Numbers, strings and arrays each have a fixed OMF type. An object value leaves the switch, and
  // the first of the keys "ref", "data", "mobid" and "type" found, in that order, decides how it
  // is written.
  bool Prop(omfObject_t id, const std::string& name, const Json& value) {
    const char* prop = name.c_str();
    switch (value.kind) {
      case Json::kNumber:
        // The number is held as a double and loses its fraction here, so 2.9 is written as 2. A
        // value wider than 32 bits needs the form with "type", "int" and "size": 8.
        return omfsWriteInt32(m_file, id, prop, int32_t(value.number)) == OM_ERR_NONE || Fail("cannot write " + name);
      case Json::kString:
        return omfsWriteString(m_file, id, prop, value.text.c_str()) == OM_ERR_NONE || Fail("cannot write " + name);
      case Json::kArray:
        // The array is built by appending one reference at a time. An empty array makes no call at
        // all, so [] leaves the property unwritten.
        for (const Json& item : value.items) {
          omfObject_t target = 0;
          if (!Target(item, &target)) return false;
          if (omfsAppendObjRefArray(m_file, id, prop, target) != OM_ERR_NONE) return Fail("cannot write " + name);
        }
        return true;
      case Json::kObject:
        break;
      default:
        // null, true and false end up here.
        return Fail("property " + name + " has a value of no kind known");
    }
    if (const Json* ref = value.Get("ref"); ref != nullptr) {
      omfObject_t target = 0;
      return Target(*ref, &target) && (omfsWriteObjRef(m_file, id, prop, target) == OM_ERR_NONE || Fail("cannot write " + name));
    }
    if (const Json* data = value.Get("data"); data != nullptr && data->kind == Json::kString) return Data(id, name, data->text);
    if (const Json* mobid = value.Get("mobid"); mobid != nullptr) {
      omfUID_t uid;
      // The prefix is fixed and N fills both other parts, so {"mobid": 7} gives prefix 0x4F5A,
      // major 7, minor 7. Mobs that must differ need different N. The property's own name is not
      // passed on and appears just in the error message.
      uid.prefix = 0x4F5A;
      uid.major = uint32_t(mobid->number);
      uid.minor = uint32_t(mobid->number);
      return omfiMobSetIdentity(m_file, id, uid) == OM_ERR_NONE || Fail("cannot write " + name);
    }
    const Json* type = value.Get("type");
    if (type == nullptr || type->kind != Json::kString) return Fail("property " + name + " needs a type");
    if (const Json* hex = value.Get("hex"); hex != nullptr) {
      std::vector<uint8_t> bytes;
      // Two digits make one byte: "0a0b" gives 0a and 0b. The bytes go out in the order written,
      // without omfsFormatValue, so a multi-byte number must already be in the byte order of the
      // container.
      for (size_t i = 0; i + 1 < hex->text.size(); i += 2) bytes.push_back(uint8_t(std::stoul(hex->text.substr(i, 2), nullptr, 16)));
      return omfsWriteRaw(m_file, id, prop, type->text.c_str(), bytes.data(), bytes.size()) == OM_ERR_NONE ||
             Fail("cannot write " + name);
    }
    const Json* number = value.Get("int");
    const Json* size = value.Get("size");
    if (number == nullptr) return Fail("property " + name + " needs \"int\" or \"hex\"");
    // Without "size" the value takes 4 bytes.
    const int bytes = size != nullptr ? int(size->number) : 4;
    // The number came through a double, so whole numbers are exact up to 2^53 (9007199254740992).
    // Larger 64-bit values should be given as "hex".
    const int64_t v = int64_t(number->number);
    uint8_t out[8] = {};
    // One variable for each width, because omfsFormatValue is given the address of a native value
    // of just that size; the first bytes of a 64-bit integer would be the right ones on
    // little-endian machines alone. The unsigned casts keep the low bits: -1 with size 2 becomes
    // 0xffff.
    const uint8_t v8 = uint8_t(v);
    const uint16_t v16 = uint16_t(v);
    const uint32_t v32 = uint32_t(v);
    const uint64_t v64 = uint64_t(v);
    // A single byte has no byte order and is copied as it is.
    if (bytes == 1) std::memcpy(out, &v8, 1);
    else if (bytes == 2) omfsFormatValue(m_file, out, 2, &v16);
    else if (bytes == 4) omfsFormatValue(m_file, out, 4, &v32);
    else if (bytes == 8) omfsFormatValue(m_file, out, 8, &v64);
    else return Fail("property " + name + " has a size other than 1, 2, 4 or 8");
    return omfsWriteRaw(m_file, id, prop, type->text.c_str(), out, uint64_t(bytes)) == OM_ERR_NONE || Fail("cannot write " + name);
  }
  bool Data(omfObject_t id, const std::string& name, const std::string& source) {
    // A relative path counts from the folder of the description, not from the working directory,
    // so a fixture can be built from anywhere.
    const std::string path = !source.empty() && source[0] == '/' ? source : m_folder + "/" + source;
    struct stat st {};
    // The test for a regular file matters because fopen can succeed on a folder on Linux; its
    // reads then fail and it would pass for an empty file.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Fail("cannot read data file " + path);
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) return Fail("cannot read data file " + path);
    // Copies in blocks of 1 MiB, so a large media file is never held in memory whole. The block is
    // on the heap, being too big for a comfortable stack frame.
    std::vector<uint8_t> block(1 << 20);
    bool any = false;
    for (;;) {
      const size_t n = std::fread(block.data(), 1, block.size(), in);
      // The any flag makes sure of at least one write, so an empty file still yields the property,
      // with no bytes. A file of exactly 2 MiB gives two full blocks and then a read of 0, which
      // ends the loop here; a file of 1.5 MiB ends below on its short second block.
      if (n == 0 && any) break;
      // The loop relies on each call adding its block behind those already written to the same
      // property.
      if (omfsWriteDataValue(m_file, id, name.c_str(), block.data(), n) != OM_ERR_NONE) {
        std::fclose(in);
        return Fail("cannot write data of " + path);
      }
      any = true;
      if (n < block.size()) break;
    }
    std::fclose(in);
    return true;
  }

  OmfFile* m_file;
  std::string m_folder;
  // Keys point into the caller's Json tree and own nothing.
  std::map<const Json*, omfObject_t> m_ids;
  std::map<std::string, omfObject_t> m_names;
};

// The verb itself is positional[0], hence three positionals for two file names.
int RunMake(const ToolArgs& a) {
  if (a.positional.size() != 3) return ToolUsage("omf");
  const std::string specPath = a.positional[1], out = a.positional[2];
  const std::string rev = a.Get("rev", "2");
  if (rev != "1" && rev != "2") return ToolUsage("omf");
  std::ifstream in(specPath);
  if (!in) {
    std::fprintf(stderr, "omf make: cannot read %s\n", specPath.c_str());
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  // A named string, since the parser keeps a reference to it.
  const std::string body = text.str();
  Json spec;
  JsonParser parser(body);
  if (!parser.Parse(spec) || spec.kind != Json::kObject) {
    // The parser has no message when the text is valid JSON of another kind, such as an array;
    // that case gets its own words.
    std::fprintf(stderr, "omf make: %s: %s\n", specPath.c_str(), parser.error.empty() ? "not a JSON object" : parser.error.c_str());
    return 1;
  }
  // "fix/a.json" gives "fix" and "a.json" gives ".". "/a.json" gives an empty folder, and since
  // Data adds a slash, its files are then looked for in the root.
  const std::string folder = specPath.find('/') == std::string::npos ? "." : specPath.substr(0, specPath.rfind('/'));
  OmfSession* session = nullptr;
  omfsBeginSession(&session);
  OmfFile* file = nullptr;
  if (omfsCreateFile(session, out, rev == "1" ? kOmfRev1x : kOmfRev2x, &file) != OM_ERR_NONE) {
    // The message belongs to the session, so it is printed before the session ends.
    std::fprintf(stderr, "omf make: %s\n", session->errors.message);
    omfsEndSession(session);
    return 1;
  }
  SpecWriter writer(file, folder);
  bool ok = true;
  if (const Json* objects = spec.Get("objects"); objects != nullptr) {
    // Once one declaration fails the rest are skipped, which keeps the message of the first
    // failure.
    for (const Json& o : objects->items) ok = ok && writer.Declare(o);
  }
  // Objects written inline in the head's arrays have to be declared before FillAll, or they would
  // get neither an id nor their properties.
  if (const Json* head = spec.Get("head"); ok && head != nullptr) {
    for (const auto& [key, value] : head->members) {
      if (value.kind == Json::kArray) {
        for (const Json& item : value.items) {
          if (item.kind == Json::kObject) ok = ok && writer.Declare(item);
        }
      }
    }
  }
  ok = ok && writer.FillAll();
  // The head's own properties come last, when every object it can refer to exists.
  if (const Json* head = spec.Get("head"); ok && head != nullptr) {
    omfObject_t headId = 0;
    omfsGetHeadObject(file, &headId);
    ok = writer.Props(headId, *head);
  }
  if (ok) {
    if (const Json* pad = spec.Get("pad_to"); pad != nullptr && pad->kind == Json::kNumber) {
      // The skip has to stay the last step before the close: values written after it would land
      // behind the hole instead of before it.
      ok = omfsContainerWriterSkipTo(file, uint64_t(pad->number)) == OM_ERR_NONE;
      if (!ok) writer.error = "cannot leave a hole up to " + std::to_string(uint64_t(pad->number));
    }
  }
  // The file is closed on failure too, ahead of its session and of the removal below. A failing
  // close counts as a failed run even when every write succeeded.
  const omfErr_t closed = omfsCloseFile(file);
  omfsEndSession(session);
  if (!ok || closed != OM_ERR_NONE) {
    std::fprintf(stderr, "omf make: %s\n", !writer.error.empty() ? writer.error.c_str() : "writing the container failed");
    // A container that was begun but not finished is removed, so a failed run leaves no file that
    // looks usable.
    std::remove(out.c_str());
    return 1;
  }
  return 0;
}

// omf label / dump ----------------------------------------------------------------------

int RunLabel(const ToolArgs& a) {
  if (a.positional.size() != 2) return ToolUsage("omf");
  // Declared before the stream, which is given its address and reports errors through it. Locals
  // are destroyed in reverse order, so the record outlives the stream.
  OmfErrorRecord errors;
  OmfStreamRefCon stream(a.positional[1], &errors, 2);
  struct stat st {};
  if (::stat(a.positional[1].c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !stream.OpenStream("rb")) {
    std::fprintf(stderr, "omf label: cannot open %s\n", a.positional[1].c_str());
    return 1;
  }
  OmfContainerLabel label;
  if (!stream.ReadLabel(label)) {
    std::fprintf(stderr, "omf label: %s\n", errors.message);
    return 1;
  }
  std::printf("magic ");
  for (const uint8_t b : label.magic) std::printf("%02x", b);
  std::printf("\nflags 0x%04x\nbuffer %u KiB\nmajor %u\nminor %u\ntoc offset %" PRIu64 "\ntoc size %" PRIu64
              "\nextended %s\nbyte swap %s\n",
              label.flags, label.bufferSizeKiB, label.major, label.minor, label.tocOffset, label.tocSize,
              label.minor == 1 ? "yes" : "no", stream.byteSwap() ? "yes" : "no");
  return 0;
}

// Stops at the first zero byte, so anything behind a string's terminator is not shown. Quotes,
// backslashes, control characters and bytes from 0x7f up become hex escapes, which keeps the value
// on one line and free of doubt about its encoding: the bytes 41 22 0a print as "A\x22\x0a".
std::string Printable(const std::vector<uint8_t>& bytes) {
  std::string out = "\"";
  for (const uint8_t c : bytes) {
    if (c == 0) break;
    if (c >= 32 && c < 127 && c != '"' && c != '\\') {
      out += char(c);
    } else {
      char esc[8];
      std::snprintf(esc, sizeof(esc), "\\x%02x", c);
      out += esc;
    }
  }
  return out + "\"";
}

// A value is decoded when both its type name and its length fit; otherwise it falls through to the
// hex form at the end. An omfi:Int32 of 2 bytes, for example, is shown as hex and not read past
// its end.
std::string ValueText(OmfFile* file, const std::string& type, const std::vector<uint8_t>& bytes) {
  char text[64];
  if ((type == "omfi:Int32" || type == "omfi:UInt32" || type == "omfi:UsageCodeType" || type == "omfi:Length32" ||
       type == "omfi:Position32" || type == "omfi:Long") && bytes.size() == 4) {
    int32_t v = 0;
    // The file is passed along because the byte order of the value depends on the container.
    omfsExtractValue(file, bytes.data(), 4, &v);
    // Every type of this group is printed as signed, so four ff bytes show as -1.
    std::snprintf(text, sizeof(text), "%d", v);
    return text;
  }
  if ((type == "omfi:Int16" || type == "omfi:UInt16" || type == "omfi:Short" || type == "omfi:TrackType" ||
       type == "omfi:PhysicalMobType") && bytes.size() == 2) {
    int16_t v = 0;
    omfsExtractValue(file, bytes.data(), 2, &v);
    std::snprintf(text, sizeof(text), "%d", v);
    return text;
  }
  if ((type == "omfi:Int64" || type == "omfi:Length64" || type == "omfi:Position64") && bytes.size() == 8) {
    int64_t v = 0;
    omfsExtractValue(file, bytes.data(), 8, &v);
    std::snprintf(text, sizeof(text), "%" PRId64, v);
    return text;
  }
  if (type == "omfi:String" || type == "omfi:UniqueName") return Printable(bytes);
  if ((type == "omfi:ClassID" || type == "omfi:ObjectTag") && bytes.size() == 4) {
    // Four characters, not a number: they are taken in stored order without omfsExtractValue.
    return std::string(bytes.begin(), bytes.end());
  }
  // References: one (4 bytes, or 8 in 1.x); an array, its count and then 4 or 8 bytes
  // each; a 1.x mob index, its count and then a mob id and a reference each.
  if (type == "omfi:ObjRef" && (bytes.size() == 4 || bytes.size() == 8)) {
    uint32_t id = 0;
    // The id is taken from the first 4 bytes whether the value has 4 or 8.
    omfsExtractValue(file, bytes.data(), 4, &id);
    std::snprintf(text, sizeof(text), "@0x%x", id);
    return text;
  }
  if ((type == "omfi:ObjRefArray" || type == "omfi:MobIndex") && bytes.size() >= 2) {
    uint16_t count = 0;
    omfsExtractValue(file, bytes.data(), 2, &count);
    const size_t body = bytes.size() - 2;
    // The element size is not stored but follows from the length. With 26 bytes and a count of 3
    // the body is 24 and each element 8; with 14 bytes it is 12 and 4. A count of 0 must not reach
    // the division, so it gets a stand-by size of 4.
    const size_t element = count == 0 ? 4 : body / count;
    // In a mob index the reference lies behind the 12 bytes of the mob id, so an entry is 12 + 8 =
    // 20 bytes.
    const size_t at = type == "omfi:MobIndex" ? 12 : 0;
    // A count of 0 is accepted only with nothing behind it and prints "[]". Otherwise the body
    // must divide evenly, the element must have room for a 4-byte id, and a size of 20 must go
    // together with omfi:MobIndex. These checks keep the reads below inside the vector; what fails
    // them is printed as hex.
    if (count == 0 ? body == 0 : body % count == 0 && element >= at + 4 && (type == "omfi:MobIndex") == (element == 20)) {
      std::string out = "[";
      for (size_t i = 0; i < count; ++i) {
        uint32_t id = 0;
        omfsExtractValue(file, &bytes[2 + i * element + at], 4, &id);
        std::snprintf(text, sizeof(text), "%s@0x%x", i == 0 ? "" : " ", id);
        out += text;
      }
      return out + "]";
    }
  }
  std::string out = "hex ";
  // Shows at most 64 bytes; a longer value ends in "..." so that the cut can be seen.
  for (size_t i = 0; i < bytes.size() && i < 64; ++i) {
    std::snprintf(text, sizeof(text), "%02x", bytes[i]);
    out += text;
  }
  if (bytes.size() > 64) out += "...";
  return out;
}

int RunDump(const ToolArgs& a) {
  if (a.positional.size() != 2) return ToolUsage("omf");
  bool objects = a.Has("objects"), props = a.Has("props");
  const bool media = a.Has("media");
  if (!objects && !props && !media) objects = props = true;
  // Property lines do not name their owner, so the object lines are switched on with them. Media
  // lines carry id and class themselves, and --media can stand alone.
  if (props) objects = true;
  OmfSession* session = nullptr;
  omfsBeginSession(&session);
  OmfFile* file = nullptr;
  if (omfsOpenFile(session, a.positional[1], &file) != OM_ERR_NONE) {
    std::fprintf(stderr, "omf dump: %s: %s\n", a.positional[1].c_str(), session->errors.message);
    omfsEndSession(session);
    return 1;
  }
  OmfRevision rev = kOmfRev2x;
  omfsFileGetRev(file, &rev);
  omfObject_t head = 0;
  omfsGetHeadObject(file, &head);
  std::printf("revision %d head @0x%x\n", int(rev), head);
  OmfIterator* it = nullptr;
  omfiIteratorAlloc(file, &it);
  for (const omfObject_t id : omfsAllObjects(file)) {
    // Preset so that an object whose class cannot be read still prints something; the fifth byte
    // ends the string.
    char cls[5] = "????";
    omfsReadClassID(file, id, cls);
    if (objects) std::printf("object @0x%x %s\n", id, cls);
    // Starts again at 0 for each object. The loop ends on the first result other than OM_ERR_NONE.
    int32_t property = 0;
    while (omfiGetNextProperty(it, id, &property) == OM_ERR_NONE) {
      char name[256], type[256];
      omfiGetPropertyName(file, id, property, sizeof(name), name);
      omfiGetPropertyTypename(file, id, property, sizeof(type), type);
      uint64_t length = 0;
      omfsLengthDataValue(file, id, name, &length);
      std::vector<uint8_t> bytes;
      // A property that omfsReadRaw cannot deliver is treated as a data value: its line says
      // "data" in place of the content, and it is the kind that --media looks at.
      const bool held = omfsReadRaw(file, id, name, nullptr, &bytes) == OM_ERR_NONE;
      if (props) {
        std::printf("  %s %s %" PRIu64 " %s\n", name, type, length,
                    held ? ValueText(file, type, bytes).c_str() : "data");
      }
      uint64_t offset = 0, run = 0;
      if (media && !held) {
        // Offset and length are meaningful when the data lies in the file as one piece. Otherwise
        // no single offset exists, and just the total length from omfsLengthDataValue is printed.
        if (omfsDataValueFileRun(file, id, name, &offset, &run)) {
          std::printf("media @0x%x %s %s offset %" PRIu64 " length %" PRIu64 "\n", id, cls, name, offset, run);
        } else {
          std::printf("media @0x%x %s %s segmented length %" PRIu64 "\n", id, cls, name, length);
        }
      }
    }
  }
  // Released in the reverse order of making: the iterator needs the file and the file needs its
  // session.
  omfiIteratorDispose(file, it);
  omfsCloseFile(file);
  omfsEndSession(session);
  return 0;
}

// omf edls -------------------------------------------------------------------------------

int RunEdls(const std::vector<std::string>& argv) {
  // A local copy of the process's options; each --option changes it for this run alone.
  OmfImportOptions options = ProcessOmfImportOptions();
  std::vector<std::string> files;
  std::vector<std::u16string> searchFolders;
  // Arguments are read by hand because --search and --option may be repeated and are kept in
  // order. An option at the very end without its value is counted as a file, which next to the
  // real FILE makes two and brings up the usage.
  for (size_t i = 1; i < argv.size(); ++i) {
    if (argv[i] == "--search" && i + 1 < argv.size()) {
      searchFolders.push_back(plat::Utf8ToUtf16(argv[++i]));
    } else if (argv[i] == "--option" && i + 1 < argv.size()) {
      const std::string& kv = argv[++i];
      // Splits at the first "=", so the value may contain more of them: "a=b=c" is key a and value
      // "b=c".
      const size_t eq = kv.find('=');
      if (eq == std::string::npos || !options.SetByKeyword(kv.substr(0, eq), kv.substr(eq + 1))) {
        std::fprintf(stderr, "omf edls: unknown option %s\n", kv.c_str());
        return 2;
      }
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.size() != 1) return ToolUsage("omf");
  ContainerOfOmfEdls allEdls;
  const Ptr<SortedMasterMobs> masterMobs(new SortedMasterMobs());
  const int32_t result = OmfImportIntoEdls(files[0], options, searchFolders, allEdls, nullptr, masterMobs.get());
  std::printf("master mobs %d\n", masterMobs->GetMobs().GetCount());
  std::printf("result %d compositions %zu\n", result, allEdls.size());
  for (const Ptr<OmfCompositionMob>& c : allEdls) {
    // -1 means that the composition has no track of that kind.
    int32_t lowestSound = -1, lowestPicture = -1;
    VListBase::Position tp;
    for (Ptr<OmfTrack> t = c->tracks->GetFirst(tp); tp; t = c->tracks->GetNext(tp)) {
      // The reference picks which of the two minima this track updates; kind 1 is picture,
      // anything else is counted as sound. Sound tracks 3, 1, 2 take the minimum from -1 to 3,
      // then to 1, where it stays.
      int32_t& lowest = t->kind == 1 ? lowestPicture : lowestSound;
      if (lowest < 0 || t->trackNumber < lowest) lowest = t->trackNumber;
    }
    std::printf("composition %d.%u.%u \"%s\" index %d rev %d frame %d/%d drop %d edit %d/%d usage %d clips %d "
                "lowest sound %d picture %d tracks %d\n",
                c->mobPrefix, c->mobMajor, c->mobMinor, c->name.c_str(), c->index, c->revisionClass,
                c->frameRateNumerator, c->frameRateDenominator, c->dropFrame, c->editRateNumerator,
                c->editRateDenominator, c->usageMarker, c->clipCount, lowestSound, lowestPicture,
                c->tracks->GetCount());
    for (Ptr<OmfTrack> t = c->tracks->GetFirst(tp); tp; t = c->tracks->GetNext(tp)) {
      std::string name;
      // The name is UTF-16 and the output plain ASCII, so each unit from 128 up becomes "?"; a
      // character outside the basic plane shows as two.
      for (const char16_t* n = t->name; *n != 0; ++n) name += *n < 128 ? char(*n) : '?';
      std::printf("  track %d %s \"%s\" clips %d\n", t->trackNumber, t->kind == 1 ? "picture" : "sound",
                  name.c_str(), t->ClipCount());
      for (const Ptr<OmfImportClip>& clip : t->clips) {
        std::printf("    %s\n", clip->ToString().c_str());
      }
    }
  }
  // Result 1 is the one that counts as success. For other results the compositions read so far
  // have still been printed above.
  return result == 1 ? 0 : 1;
}

// omf media ------------------------------------------------------------------------------

int RunMedia(const std::vector<std::string>& argv) {
  if (argv.size() != 2) return ToolUsage("omf");
  const std::string absolute = std::filesystem::absolute(argv[1]).lexically_normal().string();
  omfErr_t status = OM_ERR_NONE;
  // The holder is kept to the end of the function, since the scans below all work on its open
  // file.
  Ptr<OmfFileHolder> holder = OpenOmfFileHolder(absolute, &status);
  if (!holder) {
    std::fprintf(stderr, "omf media: cannot open %s (%d)\n", argv[1].c_str(), int(status));
    return 1;
  }
  OmfImportServicesImpl services;
  std::vector<Ptr<VMedia>> media;
  if (!services.GetFileMobMedia(plat::Utf8ToUtf16(absolute).c_str(), *holder, media)) {
    std::fprintf(stderr, "omf media: cannot read the file mobs of %s\n", argv[1].c_str());
    return 1;
  }
  // Collects the embedded sound by GUID, so that the master mobs further down can be joined to the
  // sound in this same file.
  std::map<std::string, Ptr<VMedia>> byGuid;
  for (const Ptr<VMedia>& m : media) {
    if (!m->IsAudio()) continue;  // pictures: omf pictures
    SoundFileInfo info;
    m->GetSoundFileInfo(info);
    const MobNTrackSource& key = *m;
    std::printf("embedded %s rate %d/%d channels %d bits %d %s frames %" PRId64 " segments %zu", key.ToString().c_str(),
                info.rateNumerator, info.rateDenominator, info.channels, info.bitsPerSample,
                info.bigEndian ? "big-endian" : "little-endian", info.length, info.segments.size());
    for (const SoundFileSegment& seg : info.segments) {
      std::printf(" @%" PRId64 "+%" PRId64, seg.fileOffset, seg.byteLength);
    }
    std::printf("\n");
    byGuid[plat::Utf16ToUtf8(m->GetGuid().ToString())] = m;
  }
  std::vector<OmfMobId> masters;
  services.ScanMasterMobs(*holder, masters);
  std::printf("master mobs %zu\n", masters.size());
  const Ptr<SortedMasterMobs> set(new SortedMasterMobs());
  // Default options, not the process's own as in RunEdls, so the listing does not depend on
  // settings.
  OmfImportOptions options;
  // ScanMasterMobs above gave just the ids. This scan fills the set with the objects that hold
  // name, kind and channels.
  LowLevelScanMasterMobs(*set, &options, holder->file());
  SortedMasterMobs::MobTree::Position position;
  for (Ptr<VObject> item = set->GetMobs().GetFirst(position); item; item = set->GetMobs().GetNext(position)) {
    auto* e = dynamic_cast<OmfMasterMobEmulator*>(item.get());
    if (e == nullptr) continue;
    // The function passed in turns a channel's GUID into embedded media. For a GUID that is not in
    // this file it returns an empty pointer.
    const Ptr<VMedia> built = CreateMasterMobMedia(*e, [&byGuid](const MediaGuid& guid) {
      auto it = byGuid.find(plat::Utf16ToUtf8(guid.ToString()));
      return it == byGuid.end() ? Ptr<VMedia>() : it->second;
    });
    // dynamic_cast gives null both when nothing was built and when the built medium is not a
    // VSound; both print "offline" in place of a sample count.
    auto* sound = dynamic_cast<VSound*>(built.get());
    std::printf("master %s \"%s\" %s channels %zu samples %s\n", e->key.ToString().c_str(), e->name,
                e->kind == 1 ? "picture" : "sound", e->channels.size(),
                sound != nullptr ? std::to_string(sound->GetNumSamples()).c_str() : "offline");
    for (const OmfChannelEntry& c : e->channels) {
      std::printf("  channel %s start %d rate %d/%d length %d\n", c.source.ToString().c_str(), c.startOffset,
                  c.rateNumerator, c.rateDenominator, c.length);
    }
  }
  return 0;
}

// omf pictures ---------------------------------------------------------------------------

int RunPictures(const ToolArgs& a) {
  if (a.positional.size() != 2) return ToolUsage("omf");
  const std::string quality = a.Get("quality", "full");
  const std::string format = a.Get("format", "uyvy");
  // 0 marks a format name that is not known and is refused together with a bad quality.
  int depth = 0;
  if (format == "uyvy") depth = 16;
  else if (format == "rgb24") depth = 24;
  else if (format == "bgra") depth = 32;
  if ((quality != "full" && quality != "field") || depth == 0) return ToolUsage("omf");
  // A process-wide switch, so it is set before the registration and the frame reads below.
  g_fullQualityAvidJpeg = quality == "full";
  const std::string absolute = std::filesystem::absolute(a.positional[1]).lexically_normal().string();
  omfErr_t status = OM_ERR_NONE;
  Ptr<OmfFileHolder> holder = OpenOmfFileHolder(absolute, &status);
  if (!holder) {
    std::fprintf(stderr, "omf pictures: cannot open %s (%d)\n", a.positional[1].c_str(), int(status));
    return 1;
  }
  OmfFile* file = holder->file();
  OmfRevision revision = kOmfRev2x;
  omfsFileGetRev(file, &revision);
  // The picture file mobs and what their descriptors say.
  int32_t pictureMobs = 0;
  for (const omfObject_t mob : omfsAllObjects(file)) {
    omfMobKind_t kind = kUnknownMob;
    omfObject_t descriptor = 0;
    // The order of the tests matters: each one runs only if those before it passed. The mob id
    // must be present before the kind is asked for, and the descriptor must have been fetched
    // before omfiIsA looks at its class.
    if (!omfsIsPropPresent(file, mob, "OMFI:MOBJ:MobID", nullptr) || omfiMobGetKind(file, mob, &kind) != OM_ERR_NONE ||
        kind != kFileMob || omfmMobGetMediaDescription(file, mob, &descriptor) != OM_ERR_NONE ||
        (!omfiIsA(file, descriptor, "CDCI") && !omfiIsA(file, descriptor, "JPED"))) {
      continue;
    }
    omfUID_t id;
    if (omfiMobGetMobID(file, mob, &id) != OM_ERR_NONE) continue;
    ++pictureMobs;
    PictureMediaInfo info;
    GetPictureMediaInfo(file, revision, id.prefix, id.major, id.minor, &info);
    std::printf("file-mob %d.%u.%u descriptor %s compression %d first-frame-offset %" PRId64
                " length %d rate %d/%d\n",
                id.prefix, id.major, id.minor, omfiIsA(file, descriptor, "CDCI") ? "CDCI" : "JPED", info.compression,
                info.firstFrameOffset, info.length, info.rateNumerator, info.rateDenominator);
  }
  std::printf("picture file mobs %d\n", pictureMobs);
  // What the media registration makes of them.
  std::vector<OmfPictureRegistration> report;
  std::vector<Ptr<VMedia>> media;
  OmfPictureTarget target;
  // The target holds plain pointers to the two local vectors, which are filled during
  // OmfGetPictureMedia and read afterwards.
  target.media = &media;
  target.report = &report;
  std::u16string path = plat::DriveTable::Get().ToProgramPath(absolute);
  // A path that no mapped drive covers comes back empty; the native path is then used in its
  // place.
  if (path.empty()) path = plat::Utf8ToUtf16(absolute);
  if (!OmfGetPictureMedia(file, path, target)) {
    std::fprintf(stderr, "omf pictures: cannot walk the objects of %s\n", a.positional[1].c_str());
    return 1;
  }
  for (const OmfPictureRegistration& r : report) {
    auto* video = dynamic_cast<VVideoSource*>(r.media.get());
    // A registration may come without a medium. An empty key is printed for it, and the cast above
    // gives null, so the frame details are left out.
    const MobNTrackSource key = r.media ? static_cast<const MobNTrackSource&>(*r.media) : MobNTrackSource();
    std::printf("registered %s %s", r.kind.c_str(), key.ToString().c_str());
    if (r.kind == "dv-region") std::printf(" offset %" PRId64 " length %" PRId64, r.offset, r.length);
    if (video != nullptr) {
      const FrameRate& rate = video->GetFrameRate();
      std::printf(" frames %d size %dx%d rate %d/%d", video->GetNumFrames().GetValue(), video->GetWidth(),
                  video->GetHeight(), rate.GetNumerator(), rate.GetDenominator());
      if (video->HasFirstFrame()) std::printf(" first-frame %d", video->GetFirstFrame().GetValue());
    }
    if (r.alreadyPresent) std::printf(" already-present");
    std::printf("\n");
  }
  if (!a.Has("out")) return 0;
  // The frames of one registered medium, as the timeline's fills read them.
  const int index = std::atoi(a.Get("media", "0").c_str());
  const int first = std::atoi(a.Get("first", "0").c_str());
  const int count = std::atoi(a.Get("count", "1").c_str());
  if (index < 0 || size_t(index) >= report.size() || first < 0 || count <= 0 || count > (1 << 20)) {
    std::fprintf(stderr, "omf pictures: no medium %d or a bad frame range\n", index);
    return 1;
  }
  auto* video = dynamic_cast<VVideoSource*>(report[size_t(index)].media.get());
  if (video == nullptr) return 1;
  const int width = video->GetWidth(), height = video->GetHeight();
  // The limits bound the buffer: 8192 x 8192 with 4 bytes per pixel is 256 MiB for the single
  // frame held at a time.
  if (width <= 0 || height <= 0 || width > 8192 || height > 8192) return 1;
  // Rows are packed without padding. A width of 720 gives 1440 bytes as uyvy, 2160 as rgb24 and
  // 2880 as bgra.
  const int stride = width * depth / 8;
  Ptr<VVideoFrameBuffer> buffer(new VVideoFrameBuffer(int64_t(stride) * height, width, height, stride));
  // The fill call takes no format argument: this depth and the stride are what tell it which pixel
  // layout is wanted, so both must be set before it runs.
  buffer->bufferBitsPerPixel = depth;
  const std::string out = a.Get("out");
  // Frames go to a side file that replaces OUT after the last one, so an earlier OUT stays whole
  // when a frame cannot be read.
  const std::string temp = out + ".part";
  std::ofstream stream(temp, std::ios::binary | std::ios::trunc);
  for (int f = first; f < first + count; ++f) {
    if (!video->FillVideoFrameBuffer(buffer, FRAME(f), false) || buffer->GetData() == nullptr) {
      stream.close();
      std::filesystem::remove(temp);
      std::fprintf(stderr, "omf pictures: frame %d cannot be read\n", f);
      return 1;
    }
    // Raw frames back to back with no header. For 720x576 uyvy each takes 1440 * 576 = 829440
    // bytes, so the third begins at byte 1658880.
    stream.write(reinterpret_cast<const char*>(buffer->GetData()), std::streamsize(int64_t(stride) * height));
  }
  // Closed before the test because close flushes what is still buffered: a full disk may show up
  // only then, and it sets the stream's fail state.
  stream.close();
  std::string why;
  if (!stream || !plat::ReplaceWithFile(temp, out, &why)) {
    std::filesystem::remove(temp);
    std::fprintf(stderr, "omf pictures: cannot write %s %s\n", out.c_str(), why.c_str());
    return 1;
  }
  std::printf("frames %d size %dx%d stride %d\n", count, width, height, stride);
  return 0;
}

// omf import -----------------------------------------------------------------------------

int RunImport(const std::vector<std::string>& argv) {
  // The same path as formats import --format omf, with the OMF options by name.
  std::vector<std::string> args;
  for (size_t i = 1; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    const bool more = i + 1 < argv.size();
    if ((a == "--externalfiles" || a == "--clipname" || a == "--eqprerender") && more) {
      // Rewrites a named option as a key and value: "--clipname subclip" becomes "--omf-option
      // clipname=subclip".
      args.push_back("--omf-option");
      args.push_back(a.substr(2) + "=" + argv[++i]);
    } else if (a == "--option" && more) {
      args.push_back("--omf-option");
      args.push_back(argv[++i]);
    } else if (a == "--answers" && more) {
      std::stringstream list(argv[++i]);
      // One list becomes one --answer for each part, in the same order: "yes,no" gives two. A
      // single answer therefore cannot contain a comma.
      for (std::string answer; std::getline(list, answer, ',');) {
        args.push_back("--answer");
        args.push_back(answer);
      }
    } else if (a == "--map" && more) {
      // The drive mapping is called --media by the command this is handed to.
      args.push_back("--media");
      args.push_back(argv[++i]);
    } else {
      // Everything else goes on unchanged, as does an option above that lacks its value, and
      // RunFormatsImport decides about it.
      args.push_back(a);
    }
  }
  args.push_back("--format");
  args.push_back("omf");
  return RunFormatsImport(args);
}

// omf export -----------------------------------------------------------------------------

int RunExport(const std::vector<std::string>& argv) {
  // omf export PROJECT OUT.omf [options]: the options of the export dialog by name.
  OmfExportOptions options;
  std::vector<std::string> positional, media, answers;
  std::string base;
  // Accepts a whole decimal number from -1 to 10000000 and refuses trailing text such as "48k".
  // Callers narrow the range further: above 0 for --resample, 0 to 5 for --naming.
  auto number = [](const std::string& text, int32_t* value) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != 0 || v < -1 || v > 10000000) return false;
    *value = int32_t(v);
    return true;
  };
  for (size_t i = 1; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    const bool more = i + 1 < argv.size();
    // A look at the next argument without consuming it. Branches that use it run on to the
    // increment at the end of the loop; branches without a value leave through continue. An option
    // with a bad value, such as "--rev 3", matches no branch and ends in the usage.
    const std::string v = more ? argv[i + 1] : std::string();
    int32_t n = 0;
    if (a == "--rev" && more && (v == "1" || v == "2")) {
      options.omf2x = v == "2" ? 1 : 0;
    } else if (a == "--media" && more && (v == "embedded" || v == "external")) {
      options.mediaLocation = v == "external" ? 1 : 0;
    } else if (a == "--map" && more) {
      media.push_back(v);
    } else if (a == "--base" && more) {
      base = v;
    } else if (a == "--format" && more && (v == "wave" || v == "aiff")) {
      options.wave = v == "wave" ? 1 : 0;
    } else if (a == "--resolution" && more && (v == "sample" || v == "frame")) {
      options.editResolution = v == "frame" ? 1 : 0;
    } else if (a == "--bits" && more && (v == "native" || v == "16" || v == "24" || v == "32")) {
      // The option speaks of bits and the field of bytes: 16, 24 and 32 become 2, 3 and 4, and -1
      // stands for native.
      options.bytesPerSample = v == "native" ? -1 : v == "16" ? 2 : v == "24" ? 3 : 4;
    } else if (a == "--resample" && more && number(v, &n) && n > 0) {
      options.resampleRate = n;
    } else if (a == "--fades" && more && (v == "virtual" || v == "clips")) {
      options.virtualFades = v == "virtual" ? 1 : 0;
    } else if (a == "--naming" && more && number(v, &n) && n >= 0 && n <= 5) {
      options.namingScheme = n;
    } else if (a == "--fields" && more) {
      std::stringstream list(v);
      int k = 0;
      // All names are emptied first, so "--fields A,B" sets two and leaves the others blank
      // instead of mixing them with the defaults. Names after the sixth are ignored, and snprintf
      // cuts one that is too long for its field.
      for (auto& f : options.fieldNames) f[0] = 0;
      for (std::string f; std::getline(list, f, ',') && k < 6; ++k) {
        std::snprintf(options.fieldNames[k], sizeof(options.fieldNames[k]), "%s", f.c_str());
      }
    } else if (a == "--delimiter" && more && !v.empty() && v.size() <= 8) {
      std::snprintf(options.delimiter, sizeof(options.delimiter), "%s", v.c_str());
    } else if (a == "--no-clip-gain") {
      options.preserveClipGain = 0;
      continue;
    } else if (a == "--answers" && more) {
      std::stringstream list(v);
      for (std::string answer; std::getline(list, answer, ',');) answers.push_back(answer);
    } else if (a.rfind("--", 0) != 0) {
      positional.push_back(a);
      continue;
    } else {
      return ToolUsage("omf");
    }
    ++i;
  }
  if (positional.size() != 2) return ToolUsage("omf");
  const std::string project = std::filesystem::absolute(positional[0]).lexically_normal().string();
  const std::string out = std::filesystem::absolute(positional[1]).lexically_normal().string();

  // The install call takes a plain pointer, so this owner must live until the studio is
  // uninstalled at the end. The same holds for the UI object below.
  std::unique_ptr<EditEngineStudio> studio = MakeStudioModelEditAdapter();
  EditEngineStudio::Install(studio.get());
  HeadlessUI ui;
  SetGlobalUI(&ui);
  // Answers are queued before anything runs that could ask a question.
  for (const std::string& answer : answers) ui.PushAnswer(plat::Utf8ToUtf16(answer));
  // The base directory has to be settled before the start-up folders are created and the store is
  // started.
  if (!base.empty()) {
    SetBaseDirectory(NativeToProgramPath(base).c_str());
  } else {
    LoadBaseDirectory();
  }
  CreateStartUpFolders();
  SweepEndedPartialFiles();
  int status = 0;
  for (const std::string& mapping : media) {
    // Needs a letter, "=" and at least one more character: "L=/media" maps L to /media. The loop
    // goes on after a bad mapping so that each one is reported. Status 2 then skips load and
    // export, but the shutdown below still runs.
    if (mapping.size() < 3 || mapping[1] != '=' || !plat::DriveTable::Get().SetMapping(mapping[0], mapping.substr(2))) {
      std::fprintf(stderr, "bad drive mapping \"%s\" (expected L=/absolute/folder)\n", mapping.c_str());
      status = 2;
    }
  }
  SetCompanyName();
  // Set ahead of the store's Startup, so that the option is already in place when the store
  // starts.
  SetConfigCommandLine(u"-NOMEDIATHREAD");
  InstallOmfImportServices();
  Ptr<DataSourceManager> store(new DataSourceManager());
  SetDataSourceManager(store);
  store->Startup(Ptr<VProgressDisplay>());
  store->WaitForUrgentScan(Ptr<VProgressDisplay>());
  int32_t notWritten = 0;
  {
    // The inner block ends the engine's life while the store, the UI and the studio are still
    // installed. The global pointer is cleared first, so it never refers to a destroyed engine.
    EditEngine engine;
    EditEngine::Install(&engine);
    if (status == 0 && !engine.LoadProjectFile(plat::Utf8ToUtf16(project).c_str(), false, true, false, 0)) {
      std::fprintf(stderr, "omf export: cannot load %s\n", positional[0].c_str());
      status = 1;
    }
    if (status == 0) {
      std::u16string path = plat::DriveTable::Get().ToProgramPath(out);
      if (path.empty()) path = plat::Utf8ToUtf16(out);
      if (!ExportOmfFromProject(engine, path, &options, Ptr<VProgressDisplay>(), &notWritten)) status = 1;
    }
    EditEngine::Install(nullptr);
  }
  // What the UI was told is printed after a failure as well, since it may hold the reason.
  for (const std::u16string& line : ui.Transcript()) std::printf("told %s\n", plat::Utf16ToUtf8(line).c_str());
  std::printf("clips not written %d\n", int(notWritten));
  // Shutdown in reverse: the scan thread stops before the store is let go, and the global UI and
  // studio pointers are cleared before their objects go out of scope.
  store->StopScanThread();
  SetDataSourceManager(Ptr<DataSourceManager>());
  SetGlobalUI(nullptr);
  EditEngineStudio::Install(nullptr);
  if (status == 1) std::fprintf(stderr, "omf export: the export failed\n");
  return status;
}

// These five verbs must be the first argument and are handled before the common parse, because all
// but pictures read argv themselves. For label, dump and make the verb is the first positional.
int RunOmf(const std::vector<std::string>& argv) {
  if (!argv.empty() && argv[0] == "edls") return RunEdls(argv);
  if (!argv.empty() && argv[0] == "media") return RunMedia(argv);
  if (!argv.empty() && argv[0] == "import") return RunImport(argv);
  if (!argv.empty() && argv[0] == "export") return RunExport(argv);
  // Parsed apart from the verbs below because --media takes a number here, while for dump it is a
  // switch without a value.
  if (!argv.empty() && argv[0] == "pictures") return RunPictures(ToolArgs::Parse(argv, {}));
  const ToolArgs a = ToolArgs::Parse(argv, {"objects", "props", "media"});
  if (a.positional.empty()) return ToolUsage("omf");
  const std::string& verb = a.positional[0];
  if (verb == "label") return RunLabel(a);
  if (verb == "dump") return RunDump(a);
  if (verb == "make") return RunMake(a);
  return ToolUsage("omf");
}

}  // namespace

// A namespace-scope object whose constructor runs at program start and receives RunOmf; nothing
// else here refers to either. The usage text is kept by hand, so a change to an option in one of
// the functions above has to be made here too.
static ToolCommand omfCommand("omf",
                              "label FILE | dump FILE [--objects] [--props] [--media] | make SPEC.json OUT.omf [--rev 1|2] | "
                              "edls FILE [--option KEY=VALUE ...] [--search DIR[:sub]] | media FILE | "
                              "pictures FILE [--quality full|field] [--out RAW [--media N] [--first N] [--count K] "
                              "[--format uyvy|rgb24|bgra]] | "
                              "import FILE (--project P | --new A V) [--externalfiles no|specific|search] "
                              "[--search DIR[:sub]] [--clipname mastermob|subclip] [--eqprerender 0|1] "
                              "[--answers A,B] [--map L=DIR] [--calls] [--clip-samples T:N OUT] [--dump] | "
                              "export PROJECT OUT.omf [--base DIR] [--map L=DIR] [--rev 1|2] [--media embedded|external] "
                              "[--format wave|aiff] [--resolution sample|frame] [--bits native|16|24] [--resample HZ] "
                              "[--fades virtual|clips] [--naming 0..5] [--fields F1,F2,... --delimiter D] "
                              "[--no-clip-gain] [--answers A,B]",
                              "OMF containers: the label, every object and property, and fixtures made from JSON",
                              RunOmf);
