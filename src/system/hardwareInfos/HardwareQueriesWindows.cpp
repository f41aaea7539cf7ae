/*
 * Asks Windows for processor, memory, network, version, time zone, graphics and driver facts, and
 * returns them as plain values. Failures come back as an empty optional or a zero and are not
 * logged. System resources are held by small owner objects, whose order of declaration matters
 * because they are released in reverse. Direct3D is probed from the newest runtime to the oldest,
 * with each library loaded by name, so a missing one just moves the search on. The driver date
 * goes through COM: an apartment is opened, the management service connected, and a query's
 * results read one by one.
 */
#include "system/hardwareInfos/HardwareQueriesWindows.h"

#include "core/TextConversion.h"

// winsock2.h before windows.h, which would otherwise pull in the old
// winsock.h that iphlpapi.h's headers collide with.
#include <winsock2.h>
#include <windows.h>

#include <d3d10_1.h>
#include <d3d11.h>
#include <d3d9.h>
#include <dxgi.h>
#include <iphlpapi.h>
#include <oleauto.h>
#include <wbemidl.h>

#include <cstdio>
#include <memory>
#include <new>
#include <vector>

namespace Vantor::windowsHardware {

namespace {

// The runtimes' own interface versions of the calls below.
const UINT D3D11_PROBE_SDK_VERSION = 7;
const UINT D3D10_1_PROBE_SDK_VERSION = 32;
const UINT D3D10_PROBE_SDK_VERSION = 29;
const UINT D3D9_PROBE_SDK_VERSION = 31;

// In bytes; adapters with any other address length are passed over, which keeps the text at 12
// digits.
const BYTE ETHERNET_ADDRESS_LENGTH = 6;

// unique_ptr does not call its deleter for a null pointer, so Release() needs no check here. A
// ComObject takes over the reference an API call handed out and adds none of its own.
struct ComRelease {
    void operator()(IUnknown* object) const { object->Release(); }
};
template <class T>
using ComObject = std::unique_ptr<T, ComRelease>;

// A runtime library loaded by name for one probe step, freed after it.
class RuntimeLibrary {
public:
    // A failed load is kept as a null module, which entry() and the destructor both check for.
    explicit RuntimeLibrary(const wchar_t* name)
        : module_(::LoadLibraryW(name))
    {
    }
    ~RuntimeLibrary()
    {
        if (module_ != nullptr)
            ::FreeLibrary(module_);
    }
    // A copy would free the same module handle a second time.
    RuntimeLibrary(const RuntimeLibrary&) = delete;
    RuntimeLibrary& operator=(const RuntimeLibrary&) = delete;

    // Nothing when the library or its entry point is missing.
    template <class Function>
    Function entry(const char* name) const
    {
        if (module_ == nullptr)
            return nullptr;
        // The returned function may be called only while this object lives, since the destructor
        // can unload the code behind it.
        return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module_, name)));
    }

private:
    HMODULE module_;
};

// Vendor, device and dedicated memory from the DXGI adapter behind a
// Direct3D 10 or 11 device; zeros when any request on the way fails.
void readAdapterDescription(IUnknown* device, Direct3DSupport& support)
{
    IDXGIDevice* rawDevice = nullptr;
    // A successful request adds a reference, which the owner on the next line gives back on every
    // way out.
    if (FAILED(device->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(&rawDevice))))
        return;
    const ComObject<IDXGIDevice> dxgiDevice(rawDevice);
    IDXGIAdapter* rawAdapter = nullptr;
    if (FAILED(dxgiDevice->GetAdapter(&rawAdapter)))
        return;
    const ComObject<IDXGIAdapter> adapter(rawAdapter);
    DXGI_ADAPTER_DESC description{};
    if (FAILED(adapter->GetDesc(&description)))
        return;
    // The three fields are set together after the last request that can fail, so they are either
    // all from the adapter or all still 0.
    support.vendor = description.VendorId;
    support.device = description.DeviceId;
    support.dedicatedMemory = description.DedicatedVideoMemory;
}

std::optional<Direct3DSupport> probeDirect3D11()
{
    // Declared before the device objects in each probe, so it is destroyed after them: releasing a
    // device runs code inside this library.
    const RuntimeLibrary library(L"d3d11.dll");
    const auto create = library.entry<PFN_D3D11_CREATE_DEVICE>("D3D11CreateDevice");
    if (create == nullptr)
        return std::nullopt;
    // Ordered from highest to lowest, because the runtime takes the first level in the list that
    // the hardware supports.
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0,
                                        D3D_FEATURE_LEVEL_9_3,  D3D_FEATURE_LEVEL_9_2,  D3D_FEATURE_LEVEL_9_1};
    ID3D11Device* rawDevice = nullptr;
    ID3D11DeviceContext* rawContext = nullptr;
    D3D_FEATURE_LEVEL obtained{};
    // A null adapter selects the default one, and the hardware driver type rules out a software
    // fallback.
    if (FAILED(create(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels, ARRAYSIZE(levels),
                      D3D11_PROBE_SDK_VERSION, &rawDevice, &obtained, &rawContext)))
        return std::nullopt;
    const ComObject<ID3D11Device> device(rawDevice);
    const ComObject<ID3D11DeviceContext> context(rawContext);
    // The runtime and the level are separate facts: hardware limited to 0xa000 gives "11" with
    // "10.0". The numeric fields start at 0 and stay so if the adapter cannot be read.
    Direct3DSupport support{"11", featureLevelText(static_cast<uint32_t>(obtained))};
    readAdapterDescription(device.get(), support);
    return support;
}

std::optional<Direct3DSupport> probeDirect3D10_1()
{
    using CreateDevice = HRESULT(WINAPI*)(IDXGIAdapter*, D3D10_DRIVER_TYPE, HMODULE, UINT, D3D10_FEATURE_LEVEL1, UINT,
                                          ID3D10Device1**);
    const RuntimeLibrary library(L"d3d10_1.dll");
    const auto create = library.entry<CreateDevice>("D3D10CreateDevice1");
    if (create == nullptr)
        return std::nullopt;
    // This call accepts one level at a time, so the list is walked from the top and the first
    // level that yields a device is reported.
    for (const D3D10_FEATURE_LEVEL1 level : {D3D10_FEATURE_LEVEL_10_1, D3D10_FEATURE_LEVEL_10_0, D3D10_FEATURE_LEVEL_9_3,
                                            D3D10_FEATURE_LEVEL_9_2, D3D10_FEATURE_LEVEL_9_1}) {
        ID3D10Device1* rawDevice = nullptr;
        // A refused level only moves on to the next lower one; the probe fails once all five are
        // refused.
        if (FAILED(create(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, 0, level, D3D10_1_PROBE_SDK_VERSION,
                          &rawDevice)))
            continue;
        const ComObject<ID3D10Device1> device(rawDevice);
        Direct3DSupport support{"10.1", featureLevelText(static_cast<uint32_t>(level))};
        readAdapterDescription(device.get(), support);
        return support;
    }
    return std::nullopt;
}

std::optional<Direct3DSupport> probeDirect3D10()
{
    using CreateDevice = HRESULT(WINAPI*)(IDXGIAdapter*, D3D10_DRIVER_TYPE, HMODULE, UINT, UINT, ID3D10Device**);
    const RuntimeLibrary library(L"d3d10.dll");
    const auto create = library.entry<CreateDevice>("D3D10CreateDevice");
    if (create == nullptr)
        return std::nullopt;
    ID3D10Device* rawDevice = nullptr;
    if (FAILED(create(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, 0, D3D10_PROBE_SDK_VERSION, &rawDevice)))
        return std::nullopt;
    const ComObject<ID3D10Device> device(rawDevice);
    // The Direct3D 10 call takes no level and reports none, so a created device is given the fixed
    // text "10.0".
    Direct3DSupport support{"10", featureLevelText(D3D_FEATURE_LEVEL_10_0)};
    readAdapterDescription(device.get(), support);
    return support;
}

std::optional<Direct3DSupport> probeDirect3D9()
{
    using Create = IDirect3D9*(WINAPI*)(UINT);
    const RuntimeLibrary library(L"d3d9.dll");
    const auto create = library.entry<Create>("Direct3DCreate9");
    if (create == nullptr)
        return std::nullopt;
    // This entry point returns the interface itself instead of a result code, and null is its only
    // sign of failure.
    const ComObject<IDirect3D9> direct3D(create(D3D9_PROBE_SDK_VERSION));
    if (direct3D == nullptr)
        return std::nullopt;
    // Only the Direct3D 9 object is created, not a device. The level is therefore a fixed "9.1",
    // and the vendor, device and memory fields remain 0.
    return Direct3DSupport{"9.0", featureLevelText(D3D_FEATURE_LEVEL_9_1)};
}

// COM for the multithreaded apartment, with the process's default
// security, for as long as the object lives.
class ComApartment {
public:
    ComApartment()
    {
        // COM already open in the same mode on this thread also counts as success and still needs
        // its own CoUninitialize(). A thread in a single-threaded apartment is refused, and must
        // then not be closed by this object.
        initialised_ = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        if (!initialised_)
            return;
        const HRESULT security = ::CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                                        RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
        // The process's security can be set once only; a second query
        // finds it set by the first and is as well served.
        secured_ = SUCCEEDED(security) || security == RPC_E_TOO_LATE;
    }
    ~ComApartment()
    {
        // Depends on the opening alone: if only the security call failed, the apartment still has
        // to be closed.
        if (initialised_)
            ::CoUninitialize();
    }
    // A copy would close the apartment twice for a single opening.
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    bool ready() const { return initialised_ && secured_; }

private:
    bool initialised_ = false;
    bool secured_ = false;
};

// BSTRs come from the system's own string allocator and must go back through SysFreeString(), not
// delete.
struct BstrFree {
    void operator()(BSTR text) const { ::SysFreeString(text); }
};
using Bstr = std::unique_ptr<OLECHAR, BstrFree>;

Bstr bstr(const wchar_t* text)
{
    // Null when the allocation fails, so callers compare the result with nullptr before using it.
    return Bstr(::SysAllocString(text));
}

// Must be called while a ComApartment is open, and the returned service must be released before
// that apartment closes. Null stands for a failure at any stage.
ComObject<IWbemServices> connectToCimv2()
{
    IWbemLocator* rawLocator = nullptr;
    if (FAILED(::CoCreateInstance(__uuidof(WbemLocator), nullptr, CLSCTX_INPROC_SERVER, __uuidof(IWbemLocator),
                                  reinterpret_cast<void**>(&rawLocator))))
        return nullptr;
    const ComObject<IWbemLocator> locator(rawLocator);
    const Bstr nameSpace = bstr(L"ROOT\\CIMV2");
    IWbemServices* rawServices = nullptr;
    if (nameSpace == nullptr
        || FAILED(locator->ConnectServer(nameSpace.get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, &rawServices)))
        return nullptr;
    ComObject<IWbemServices> services(rawServices);
    // Sets how calls through this proxy identify the caller, so it has to come before the first
    // query. On failure the connection is released and not returned.
    if (FAILED(::CoSetProxyBlanket(services.get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                                   RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE)))
        return nullptr;
    return services;
}

// The property as text; nothing when it is empty or not convertible.
std::optional<std::string> textProperty(IWbemClassObject* object, const wchar_t* name)
{
    // Initialised first so that the variant is valid for every later call that reads or clears it.
    VARIANT value;
    ::VariantInit(&value);
    if (FAILED(object->Get(name, 0, &value, nullptr, nullptr)))
        return std::nullopt;
    std::optional<std::string> text;
    // Converts in place, so the variant owns the new string until it is cleared; the text is
    // copied out before that. A null property has no text form, fails the conversion and leaves
    // the result empty.
    if (SUCCEEDED(::VariantChangeType(&value, &value, 0, VT_BSTR)) && value.bstrVal != nullptr)
        text = wideToUtf8(std::wstring_view(value.bstrVal, ::SysStringLen(value.bstrVal)));
    ::VariantClear(&value);
    return text;
}

} // namespace

uint32_t logicalProcessors()
{
    SYSTEM_INFO info{};
    ::GetSystemInfo(&info);
    return info.dwNumberOfProcessors;
}

uint32_t physicalCores()
{
    DWORD size = 0;
    // The first call passes no buffer just to learn the size, so failing with "insufficient
    // buffer" is the expected outcome. Success or any other error means there is no usable size.
    if (::GetLogicalProcessorInformation(nullptr, &size) || ::GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return 0;
    std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> relations;
    try {
        relations.resize(size / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // Tells the second call how many bytes the vector really holds. If the list has outgrown that,
    // the call fails and the answer is 0.
    size = static_cast<DWORD>(relations.size() * sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION));
    if (!::GetLogicalProcessorInformation(relations.data(), &size))
        return 0;
    // Drops entries the second call did not fill, so that only written records are counted.
    relations.resize(size / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION));
    uint32_t cores = 0;
    // The list also describes caches, packages and memory nodes. A core has one record whatever
    // its thread count, so 4 cores with 8 threads count as 4.
    for (const SYSTEM_LOGICAL_PROCESSOR_INFORMATION& relation : relations)
        if (relation.Relationship == RelationProcessorCore)
            ++cores;
    return cores;
}

std::optional<uint64_t> counterFrequency()
{
    LARGE_INTEGER frequency{};
    if (!::QueryPerformanceFrequency(&frequency))
        return std::nullopt;
    // QuadPart is signed, but a successful call does not give a negative frequency, so the cast
    // keeps the value.
    return static_cast<uint64_t>(frequency.QuadPart);
}

MemoryStatus memoryStatus()
{
    MEMORYSTATUS status{};
    status.dwLength = sizeof status;
    ::GlobalMemoryStatus(&status);
    // Widens the system's pointer-sized figures to 64 bits, so callers see one type in 32-bit and
    // 64-bit builds.
    return {status.dwTotalPhys, status.dwAvailPhys};
}

std::optional<std::string> firstEthernetAddress()
{
    // Room for one adapter first; the system says how much a longer list
    // needs, and a list that grows again meanwhile is not chased.
    ULONG size = sizeof(IP_ADAPTER_INFO);
    std::vector<IP_ADAPTER_INFO> buffer;
    try {
        buffer.resize(1);
        ULONG result = ::GetAdaptersInfo(buffer.data(), &size);
        if (result == ERROR_BUFFER_OVERFLOW) {
            // Rounds the byte count up to whole structures: if one took 640 bytes, a need of 1500
            // would give (1500 + 639) / 640 = 3. Rounding down would leave the buffer shorter than
            // the size passed next.
            buffer.resize((size + sizeof(IP_ADAPTER_INFO) - 1) / sizeof(IP_ADAPTER_INFO));
            result = ::GetAdaptersInfo(buffer.data(), &size);
        }
        // Also covers a machine without adapters, which the system reports as an error code rather
        // than an empty list.
        if (result != ERROR_SUCCESS)
            return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    // The entries are linked by pointers into the buffer itself, so it must not be resized or
    // freed during the walk.
    for (const IP_ADAPTER_INFO* adapter = buffer.data(); adapter != nullptr; adapter = adapter->Next) {
        if (adapter->Type != MIB_IF_TYPE_ETHERNET || adapter->AddressLength != ETHERNET_ADDRESS_LENGTH)
            continue;
        std::string address;
        // Two digits and the terminating zero.
        char digits[3];
        for (BYTE i = 0; i < ETHERNET_ADDRESS_LENGTH; ++i) {
            // Pads to two digits, so a byte of 0x0A becomes "0A" and the text keeps its fixed
            // length.
            std::snprintf(digits, sizeof digits, "%02hX", static_cast<unsigned short>(adapter->Address[i]));
            address += digits;
        }
        return address;
    }
    return std::nullopt;
}

std::optional<VersionInfo> versionInfo()
{
    OSVERSIONINFOW info{};
    // The call checks this size to recognise the structure and fails if it is not set.
    info.dwOSVersionInfoSize = sizeof info;
    // Deprecated because it reports the version the program was declared
    // for rather than the running one; that is the version this fact has
    // always carried.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const BOOL read = ::GetVersionExW(&info);
#pragma GCC diagnostic pop
    if (!read)
        return std::nullopt;
    return VersionInfo{info.dwMajorVersion, info.dwMinorVersion, wideToUtf8(info.szCSDVersion)};
}

std::optional<long> standardBiasMinutes()
{
    TIME_ZONE_INFORMATION zone{};
    // The standard and daylight results are both accepted; only the invalid marker means failure.
    if (::GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID)
        return std::nullopt;
    // Bias is what must be added to local time to get UTC, so a zone one hour ahead of UTC gives
    // -60. The separate daylight bias is not added, which keeps the value the same all year.
    return zone.Bias;
}

std::optional<Direct3DSupport> probeDirect3D()
{
    // The order decides the answer: the first probe that succeeds ends the search, and the older
    // runtimes are then not loaded.
    for (const auto probe : {probeDirect3D11, probeDirect3D10_1, probeDirect3D10, probeDirect3D9})
        if (std::optional<Direct3DSupport> support = probe())
            return support;
    return std::nullopt;
}

std::string featureLevelText(uint32_t level)
{
    // The top hexadecimal digit is the major version and the next the minor one: 0xa100 is major
    // 10, minor 1.
    switch (level) {
    case 0xb000: return "11.0";
    case 0xa100: return "10.1";
    case 0xa000: return "10.0";
    case 0x9300: return "9.3";
    case 0x9200: return "9.2";
    case 0x9100: return "9.1";
    default: return "";
    }
}

std::optional<std::string> videoDriverDate()
{
    const ComApartment apartment;
    if (!apartment.ready())
        return std::nullopt;
    // Everything below is released before the apartment closes.
    const ComObject<IWbemServices> services = connectToCimv2();
    if (services == nullptr)
        return std::nullopt;
    const Bstr language = bstr(L"WQL");
    const Bstr query = bstr(L"SELECT * FROM Win32_VideoController");
    IEnumWbemClassObject* rawResults = nullptr;
    // Forward-only results can be read just once, and the call returns before they are ready; the
    // waiting happens in Next() below.
    if (language == nullptr || query == nullptr
        || FAILED(services->ExecQuery(language.get(), query.get(), WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                      nullptr, &rawResults)))
        return std::nullopt;
    const ComObject<IEnumWbemClassObject> results(rawResults);
    std::optional<std::string> date;
    for (;;) {
        IWbemClassObject* rawObject = nullptr;
        ULONG returned = 0;
        // Waits without a time limit for one object. The result code is not examined: the end of
        // the list and an error both show as no object returned, which ends the loop.
        results->Next(static_cast<LONG>(WBEM_INFINITE), 1, &rawObject, &returned);
        if (returned == 0 || rawObject == nullptr)
            break;
        const ComObject<IWbemClassObject> object(rawObject);
        // The first readable date wins, so a controller without one is passed over for the next.
        // The loop still reads the remaining results after a date is found.
        if (!date)
            date = textProperty(object.get(), L"DriverDate");
    }
    return date;
}

} // namespace Vantor::windowsHardware
