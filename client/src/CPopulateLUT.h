// The LUT worker: builds a complete table model for a LUT tab in a thread of
// its own, from the library's LUT filter, a LUT file, the camera or a ramp,
// and hands it over with StdModelReady(). A stop request ends a run at the
// next row or reader step without a signal and without a model.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "OpticoreInterfaces.h"

class QStandardItemModel;
class QXmlStreamReader;

namespace ovra {

class CLUTTable;

class CPopulateLUT : public QObject
{
    Q_OBJECT
public:
    enum Source { FromAPI = 0, FromFile = 1, FromCamera = 2, Generated = 3, Nothing = 4 };

    // Largest memory access of the control protocol, and the largest
    // multiple of four a 16-bit USB3 Vision byte count can carry.
    static constexpr uint32_t kGigEPiece = 536;
    static constexpr uint32_t kU3VPiece = 65532;

    CPopulateLUT();
    ~CPopulateLUT() override;

    // Called in the GUI thread while the worker's thread does not run; each
    // takes over the given (old) model, deleted at the start of the next run.
    void PrepareLoadingFromAPI(uint32_t size, bool mono, CLUTTable* filter, QStandardItemModel* model);
    void PrepareLoadingFromCAM(uint32_t size, uint32_t dataSize, QStandardItemModel* model);
    void PrepareLoadingFromFILE(uint32_t size, bool mono, const QString& path, QStandardItemModel* model);
    void PrepareLoadingFromGenerated(const QString& mode, QStandardItemModel* model);

    void TerminateWorker();
    bool IsTerminated() const;
    void ResetWorker();
    void SetDevice(const IDevice& device) { m_device = device; }

    bool IsMono() const { return m_mono; }
    uint32_t GetLutSize() const { return m_lutSize; }
    uint32_t GetChannelNum() const { return m_channelCount; }
    uint32_t GetLutCamDataSize() const { return m_cameraDataSize; }
    const uint32_t* GetLutCamData() const { return m_cameraData.data(); }
    // False after a camera read that failed: its data must not be written
    // back into the camera.
    bool IsLutCamDataValid() const { return m_cameraDataValid; }
    // Empty, or why the last file could not be read completely.
    const QString& GetFileError() const { return m_fileError; }
    QStandardItemModel* GetStandardModel() const { return m_newModel; }

    void SetChannels() { m_channelCount = m_mono ? 1 : 3; }
    uint32_t SwapBytes(const uint32_t& value) const;

    // Reads or writes the camera's "LUTValueAll" area in pieces the device
    // type carries: GigE Vision at the 32-bit address in pieces of 536
    // bytes, USB3 Vision at the full 64-bit address. False when a piece fails
    // or the area has no address.
    static bool TransferCameraArea(const IDevice& device, uint8_t* bytes, uint32_t size, bool write);

public slots:
    void GenerateStdModel();

signals:
    void StdModelReady();

private:
    void TakeOldModel(QStandardItemModel* model);
    void BuildHeaders();
    void AppendRow(const std::vector<uint32_t>& values);
    bool FillFromAPI();
    bool FillGenerated();
    bool FillFromCamera();
    bool ReadCameraArea();
    bool FillFromFile();
    bool ReadFileEntries(QXmlStreamReader& reader);
    void PresizeModel();
    void SetCell(int row, int column, uint32_t value);
    void UpdateCameraData();
    void CleanUp();

    QString m_generateMode;
    QString m_filePath;
    std::string m_channelNames[3] = {"Red", "Green", "Blue"};
    uint32_t m_lutSize = 0;
    uint32_t m_channelCount = 0;
    uint32_t m_cameraDataSize = 0;
    bool m_mono = false;
    bool m_modelReady = false;
    bool m_cameraLut = false;
    bool m_terminated = false;
    bool m_cameraDataValid = false;
    mutable std::mutex m_mutex; // guards m_terminated and m_modelReady
    IDevice m_device;
    std::vector<uint32_t> m_cameraData;
    CLUTTable* m_lutFilter = nullptr;
    QStandardItemModel* m_newModel = nullptr;
    QStandardItemModel* m_oldModel = nullptr;
    Source m_source = Nothing;
    QString m_fileError;
};

} // namespace ovra
