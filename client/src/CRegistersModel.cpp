#include "CRegistersModel.h"

namespace ovra {

namespace {

constexpr double kConfiguredTimeout = 0.0; // the library's command time-out
constexpr GVCP_FLAGS kAcknowledge = GVCP_FLAGS(1);

} // namespace

CRegistersModel::CRegistersModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

int CRegistersModel::rowCount(const QModelIndex&) const
{
    return kRows;
}

int CRegistersModel::columnCount(const QModelIndex&) const
{
    return 2;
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
        uint32_t value = 0;
        m_device.GetRegister(GetAddressFromIndex(index.row()), value, nullptr, kConfiguredTimeout, kAcknowledge);
        return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0'));
    }
    return QVariant();
}

bool CRegistersModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !Usable(index))
        return false;
    bool ok = false;
    const uint32_t number = value.toString().toUInt(&ok, 16);
    if (!ok)
        return false;
    m_device.SetRegister(GetAddressFromIndex(index.row()), number, nullptr, kConfiguredTimeout, kAcknowledge);
    emit dataChanged(index, index);
    return true;
}

QVariant CRegistersModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Horizontal)
        return section == 0 ? tr("Name") : tr("Value");
    return QStringLiteral("0x%1").arg(GetAddressFromIndex(section), 8, 16, QLatin1Char('0'));
}

Qt::ItemFlags CRegistersModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::ItemIsEnabled;
    return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
}

} // namespace ovra
