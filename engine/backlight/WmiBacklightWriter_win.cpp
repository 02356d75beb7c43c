#include "WmiBacklightWriter.h"

#include <algorithm>
#include <cstdio>

#include <windows.h>
#include <oleauto.h>
#include <wbemidl.h>
#include <wrl/client.h>

namespace duskvane {

namespace {

using Microsoft::WRL::ComPtr;

constexpr int kPerCent = 100;

std::string Failure(const char* what, HRESULT result) {
    char text[128];
    std::snprintf(text, sizeof text, "%s failed (0x%08lx)", what, static_cast<unsigned long>(result));
    return text;
}

// A BSTR for one call, freed on every path.
class Bstr {
public:
    explicit Bstr(const wchar_t* text) : value_(::SysAllocString(text)) {}
    ~Bstr() { ::SysFreeString(value_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    operator BSTR() const { return value_; }

private:
    BSTR value_;
};

// A VARIANT cleared on every path.
struct Variant {
    VARIANT value;
    Variant() { ::VariantInit(&value); }
    ~Variant() { ::VariantClear(&value); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
};

class ComWmiBrightness final : public WmiBrightnessCalls {
public:
    ~ComWmiBrightness() override {
        services_.Reset();
        if (uninitialize_) ::CoUninitialize();
    }

    bool open(std::string* why) {
        // The window's thread has COM already (Qt makes it an apartment thread): that is
        // no error, and then it is not ours to uninitialise.
        const HRESULT init = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        uninitialize_ = SUCCEEDED(init);
        if (FAILED(init) && init != RPC_E_CHANGED_MODE) return fail(why, Failure("COM", init));
        ComPtr<IWbemLocator> locator;
        HRESULT result = ::CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                            reinterpret_cast<void**>(locator.GetAddressOf()));
        if (FAILED(result)) return fail(why, Failure("WMI", result));
        const Bstr space(L"ROOT\\WMI");
        result = locator->ConnectServer(space, nullptr, nullptr, nullptr, 0, nullptr, nullptr, services_.GetAddressOf());
        if (FAILED(result)) return fail(why, Failure("WMI's root\\wmi", result));
        result = ::CoSetProxyBlanket(services_.Get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                                     RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
        if (FAILED(result)) return fail(why, Failure("WMI's security", result));
        // A panel WMI can dim is one that answers with a brightness.
        return currentBrightness(why).has_value();
    }

    std::optional<int> currentBrightness(std::string* why) override {
        ComPtr<IWbemClassObject> panel = activeInstance(L"SELECT CurrentBrightness FROM WmiMonitorBrightness WHERE Active=TRUE",
                                                        why);
        if (!panel) return std::nullopt;
        Variant value;
        const HRESULT result = panel->Get(L"CurrentBrightness", 0, &value.value, nullptr, nullptr);
        if (FAILED(result) || (value.value.vt != VT_UI1 && value.value.vt != VT_I4)) {
            fail(why, Failure("WmiMonitorBrightness.CurrentBrightness", result));
            return std::nullopt;
        }
        return value.value.vt == VT_UI1 ? int(value.value.bVal) : int(value.value.lVal);
    }

    bool setBrightness(int percent, std::string* why) override {
        ComPtr<IWbemClassObject> panel =
            activeInstance(L"SELECT * FROM WmiMonitorBrightnessMethods WHERE Active=TRUE", why);
        if (!panel) return false;
        Variant path;
        HRESULT result = panel->Get(L"__PATH", 0, &path.value, nullptr, nullptr);
        if (FAILED(result) || path.value.vt != VT_BSTR) return fail(why, Failure("WmiMonitorBrightnessMethods", result));

        ComPtr<IWbemClassObject> methods, signature, arguments, out;
        const Bstr className(L"WmiMonitorBrightnessMethods"), method(L"WmiSetBrightness");
        result = services_->GetObject(className, 0, nullptr, methods.GetAddressOf(), nullptr);
        if (SUCCEEDED(result)) result = methods->GetMethod(method, 0, signature.GetAddressOf(), nullptr);
        if (SUCCEEDED(result)) result = signature->SpawnInstance(0, arguments.GetAddressOf());
        if (FAILED(result)) return fail(why, Failure("WmiSetBrightness", result));
        // WMI passes a uint32 as VT_I4 and a uint8 as VT_UI1. No timeout: the value holds
        // until changed.
        Variant timeout, brightness;
        timeout.value.vt = VT_I4;
        timeout.value.lVal = 0;
        brightness.value.vt = VT_UI1;
        brightness.value.bVal = static_cast<BYTE>(std::clamp(percent, 0, kPerCent));
        result = arguments->Put(L"Timeout", 0, &timeout.value, 0);
        if (SUCCEEDED(result)) result = arguments->Put(L"Brightness", 0, &brightness.value, 0);
        if (SUCCEEDED(result))
            result = services_->ExecMethod(path.value.bstrVal, method, 0, nullptr, arguments.Get(), out.GetAddressOf(),
                                           nullptr);
        if (FAILED(result)) return fail(why, Failure("WmiSetBrightness", result));
        return true;
    }

private:
    static bool fail(std::string* why, std::string reason) {
        if (why) *why = std::move(reason);
        return false;
    }

    ComPtr<IWbemClassObject> activeInstance(const wchar_t* query, std::string* why) {
        ComPtr<IEnumWbemClassObject> found;
        const Bstr language(L"WQL"), text(query);
        HRESULT result = services_->ExecQuery(language, text, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                              nullptr, found.GetAddressOf());
        if (result == HRESULT(WBEM_E_INVALID_CLASS) || result == HRESULT(WBEM_E_INVALID_NAMESPACE)) {
            fail(why, "WMI has no brightness classes here");
            return nullptr;
        }
        if (FAILED(result)) {
            fail(why, Failure("WMI's query for the panel", result));
            return nullptr;
        }
        ComPtr<IWbemClassObject> instance;
        ULONG count = 0;
        result = found->Next(WBEM_INFINITE, 1, instance.GetAddressOf(), &count);
        if (FAILED(result) || count == 0) {
            fail(why, "WMI knows no panel whose brightness it can set");
            return nullptr;
        }
        return instance;
    }

    ComPtr<IWbemServices> services_;
    bool uninitialize_ = false;
};

}  // namespace

std::unique_ptr<WmiBrightnessCalls> OpenWmiBrightness(std::string* why) {
    auto calls = std::make_unique<ComWmiBrightness>();
    if (!calls->open(why)) return nullptr;
    return calls;
}

std::optional<BacklightValue> WmiBacklightWriter::read() {
    std::string why;
    const auto percent = calls_->currentBrightness(&why);
    if (!percent) return failRead(why);
    if (*percent < 0 || *percent > kPerCent) return failRead("WMI gives a brightness outside 0-100 %");
    return BacklightValue{*percent, kPerCent};
}

bool WmiBacklightWriter::write(std::int64_t value) {
    std::string why;
    if (calls_->setBrightness(static_cast<int>(std::clamp<std::int64_t>(value, 0, kPerCent)), &why)) return true;
    return failWrite(why);
}

}  // namespace duskvane
