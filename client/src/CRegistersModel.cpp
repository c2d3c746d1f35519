/*
 * Serves a register table to a Qt view without making it wait for the camera. data answers from a
 * cache; on a miss it returns an empty cell and has Request post a read, whose answer fills the
 * cache and signals the view to ask again. setData posts a write and then a fresh read of the same
 * row. A session number, raised at each connect, ties an answer to the device it was asked of.
 */
#include "CRegistersModel.h"

#include "CCameraWorker.h"

#include <memory>

namespace ovra {

namespace {

constexpr double kConfiguredTimeout = 0.0; // the library's command time-out

} // namespace

CRegistersModel::CRegistersModel(QObject* parent) : QAbstractTableModel(parent)
{}

int CRegistersModel::rowCount(const QModelIndex&) const
{
    return kRows;
}

int CRegistersModel::columnCount(const QModelIndex&) const
{
    return 2;
}

void CRegistersModel::ConnectModel(const IDevice& device)
{
    beginResetModel();
    m_device = device;
    ++m_session;
    m_values.clear();
    // Answers of the old session return before they clear their mark, so marks left here would
    // keep those rows from being read again.
    m_asked.clear();
    endResetModel();
}

void CRegistersModel::Request(int row) const
{
    // A view may ask for a cell many times before the answer is in; the mark lets just the first
    // of them post a read.
    if (!m_asked.insert(row).second)
        return;
    struct SRead
    {
        bool ok = false;
        uint32_t value = 0;
    };
    auto read = std::make_shared<SRead>();
    const IDevice device = m_device;
    const uint32_t address = GetAddressFromIndex(row);
    const unsigned session = m_session;
    auto* self = const_cast<CRegistersModel*>(this);
    PostToCamera(
        device, self,
        [device, address, read] {
            read->ok = device.GetRegister(address, read->value, nullptr, kConfiguredTimeout, kAcknowledge);
        },
        [self, row, session, read] {
            if (session != self->m_session)
                return;
            // Mark and value are settled before the signal, so the data call it sets off finds the
            // value.
            self->m_asked.erase(row);
            // A failed read shows zero, as the register view always has.
            self->m_values[row] = read->ok ? read->value : 0;
            emit self->dataChanged(self->index(row, 0), self->index(row, 1));
        });
}

bool CRegistersModel::Usable(const QModelIndex& index) const
{
    return index.isValid() && m_device.GetHandle() && m_device.IsConnected() && index.row() < kRows;
}

QVariant CRegistersModel::data(const QModelIndex& index, int role) const
{
    if (!Usable(index))
        return QVariant();
    if (index.column() == 0 && role == Qt::DisplayRole)
        return QStringLiteral("0x%1").arg(index.row(), 2, 16, QLatin1Char('0'));
    if ((index.column() == 1 && role == Qt::DisplayRole) || role == Qt::EditRole) {
        const auto known = m_values.find(index.row());
        if (known == m_values.end()) {
            Request(index.row());
            return QVariant();
        }
        return QStringLiteral("%1").arg(known->second, 8, 16, QLatin1Char('0'));
    }
    return QVariant();
}

bool CRegistersModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !Usable(index))
        return false;
    bool ok = false;
    // Read as hexadecimal: "10" writes 16. Text that is no hex number, or one beyond 32 bits, is
    // refused and nothing is posted.
    const uint32_t number = value.toString().toUInt(&ok, 16);
    if (!ok)
        return false;
    // The write, then the read that shows what the register holds: in this
    // order on the camera's worker.
    const IDevice device = m_device;
    const uint32_t address = GetAddressFromIndex(index.row());
    CCameraWorker::Of(device)->Post(
        [device, address, number] { device.SetRegister(address, number, nullptr, kConfiguredTimeout, kAcknowledge); });
    // Dropping the mark as well as the value lets the new read go out even while an older one is
    // outstanding.
    m_values.erase(index.row());
    m_asked.erase(index.row());
    Request(index.row());
    return true;
}

QVariant CRegistersModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Horizontal)
        return section == 0 ? tr("Name") : tr("Value");
    // With the default base, row 5 is headed 0xc0000014: the base plus 5 times 4 bytes.
    return QStringLiteral("0x%1").arg(GetAddressFromIndex(section), 8, 16, QLatin1Char('0'));
}

Qt::ItemFlags CRegistersModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::ItemIsEnabled;
    return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
}

} // namespace ovra
