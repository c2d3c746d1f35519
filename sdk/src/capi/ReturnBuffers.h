// Per-thread storage of every text and list the C interface hands out. A
// returned pointer stays valid in its thread until the same export (or its
// field-sharing twin) refills the field, or the thread ends.
//
// A text field is refilled by copying into the storage it already has, never
// by handing it a new buffer: a caller still holding the pointer of the
// previous call then reads the new text instead of freed memory. A text longer
// than the storage moves the field to larger storage, and the storage it
// leaves is kept, with the previous text, until the field moves again: the
// previous call's pointer stays readable whatever the two lengths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ovra {

template <class T>
struct TReturnArray
{
    T* data = nullptr;
    std::uint32_t count = 0;
    bool owned = true; // the record frees data

    TReturnArray() = default;
    TReturnArray(const TReturnArray&) = delete;
    TReturnArray& operator=(const TReturnArray&) = delete;
    ~TReturnArray() { Release(); }

    void Release()
    {
        if (data != nullptr && owned)
            delete[] data;
        data = nullptr;
        count = 0;
        owned = true;
    }

    // Storage is kept while the length stays the same, so repeated calls
    // with lists of stable length cause no heap traffic; an empty list is
    // {null, 0}.
    template <class Source, class Convert>
    void Refill(const std::vector<Source>& list, Convert convert)
    {
        const auto n = static_cast<std::uint32_t>(list.size());
        if (count != n) {
            Release();
            if (n == 0)
                return;
            data = new T[n];
            count = n;
        }
        for (std::uint32_t i = 0; i < n; ++i)
            data[i] = convert(list[i]);
    }

    // Stores the data pointer and the count through the out-parameters
    // (each may be null).
    void Hand(T** list, std::uint32_t* outCount) const
    {
        if (list != nullptr)
            *list = data;
        if (outCount != nullptr)
            *outCount = count;
    }
};

// One text field. Its storage only grows (to at least twice its size, so a
// field that keeps growing moves rarely), and at most two buffers are held:
// the current one and the one left by the last move.
class CReturnText
{
public:
    // Room a field reserves when the record is created: the texts a camera
    // or a description usually holds fit without a move.
    static constexpr std::size_t kInitialCapacity = 256;

    CReturnText();
    CReturnText(const CReturnText&) = delete;
    CReturnText& operator=(const CReturnText&) = delete;

    // Copies the text into the field and answers the field's text.
    const char* Assign(const std::string& text);
    const char* Text() const { return m_current.get(); }
    std::string Copy() const { return std::string(m_current.get(), m_size); }

private:
    std::unique_ptr<char[]> m_current; // m_capacity text bytes and the final zero
    std::size_t m_capacity = 0;
    std::size_t m_size = 0;
    std::unique_ptr<char[]> m_retired; // the storage the last move left
};

// Index of each string field; the two driver-version exports share one.
enum EReturnString : int {
    kStrNodeName = 0,
    kStrNodeToolTip = 1,
    kStrNodeDescription = 2,
    kStrNodeDisplayName = 3,
    kStrNodeEventId = 4,
    kStrNodePropertyValue = 5,
    kStrNodePropertyAttribute = 6,
    kStrNodeFloatUnit = 7,
    kStrNodeStringValue = 8,
    kStrTreeFloatUnit = 9,
    kStrTreeStringValue = 10,
    kStrAlgorithmName = 11,
    kStrAlgorithmDescription = 12,
    kStrDeviceManufacturerName = 13,
    kStrDeviceModelName = 14,
    kStrDeviceVersion = 15,
    kStrDeviceManufacturerInfo = 16,
    kStrDeviceSerialNumber = 17,
    kStrDeviceUserDefinedName = 18,
    kStrDeviceFloatUnit = 19,
    kStrDeviceStringValue = 20,
    kStrApiVersion = 21,
    kStrDriverVersion = 22,
    kReturnStringCount = 23
};

// Index of each text list (string vector and its text array).
enum EReturnTextList : int {
    kTextNodePropertyNames = 0,
    kTextNodeEnumValues = 1,
    kTextTreeEnumValues = 2,
    kTextDeviceEnumValues = 3,
    kReturnTextListCount = 4
};

// Index of each node array.
enum EReturnNodeList : int {
    kNodesSubFeatures = 0,
    kNodesSelectedFeatures = 1,
    kNodesSelectingFeatures = 2,
    kNodesEnumEntries = 3,
    kNodesTreeEnumEntries = 4,
    kNodesDeviceEnumEntries = 5,
    kReturnNodeListCount = 6
};

enum EReturnDeviceList : int { kDevicesAll = 0, kDevicesByIp = 1, kReturnDeviceListCount = 2 };

class CReturnBuffers
{
public:
    CReturnBuffers() = default;
    CReturnBuffers(const CReturnBuffers&) = delete;
    CReturnBuffers& operator=(const CReturnBuffers&) = delete;

    // The calling thread's record, created on first use and destroyed at the
    // thread's exit.
    static CReturnBuffers& ForThisThread();

    CReturnText strings[kReturnStringCount];
    std::vector<std::string> stringVectors[kReturnTextListCount];
    TReturnArray<const char*> textArrays[kReturnTextListCount];
    TReturnArray<void*> nodeArrays[kReturnNodeListCount];
    TReturnArray<void*> algorithmArray;
    TReturnArray<void*> deviceArrays[kReturnDeviceListCount];

    // Result form: copies the text into its field and returns the field's text.
    const char* Keep(EReturnString index, const std::string& text);

    // Out-parameter form: the operation writes into a copy of the field (an
    // operation that fails may leave the previous text), which is then copied
    // back into the field; the out-parameter (may be null) shows the field
    // whatever the operation answered, and even when it throws.
    template <class Operation>
    bool FillText(EReturnString index, const char** out, Operation operation)
    {
        std::string text = strings[index].Copy();
        struct SHandOut
        {
            const CReturnText& field;
            const char** out;
            ~SHandOut()
            {
                if (out != nullptr)
                    *out = field.Text();
            }
        } handOut{strings[index], out};
        const bool ok = operation(text);
        Keep(index, text);
        return ok;
    }
    // Text lists: refills text array `index` from string vector `index` and
    // hands it out.
    void HandTextList(EReturnTextList index, const char*** list, std::uint32_t* count);
};

// The calling thread's buffers, where the exports keep what they return.
inline CReturnBuffers& ReturnBuffers()
{
    return CReturnBuffers::ForThisThread();
}

} // namespace ovra
