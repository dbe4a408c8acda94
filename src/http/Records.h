#pragma once

#include <QList>
#include <QString>

#include <optional>

// The result records of the HTTP configuration client: plain values, copied by whoever holds
// them. A field the reply never set is absent (std::nullopt), which is not the same as the
// empty text the reply may have given.
using OptionalText = std::optional<QString>;

// One partition of a disk, from one "partitioninfoN" value.
struct TPartition {
    OptionalText capacity;   // first value
    OptionalText usedSpace;  // second value
    OptionalText fileSystem; // sixth value
    OptionalText FreeSpace;  // third value
    OptionalText Recordable; // fourth value
    OptionalText status;     // fifth value

    friend bool operator==(const TPartition &, const TPartition &) = default;
};

// One storage slot of a recorder.
struct THddInfo {
    bool checked = false;   // takes part in the next format; the caller may change it
    OptionalText storageid; // sent back in the format request
    OptionalText type;
    OptionalText deviceName;
    OptionalText modelName;
    OptionalText usedPartition;
    QList<TPartition> partitionInfos; // in reply order
    OptionalText partitions;          // "0" marks a slot without a disk

    friend bool operator==(const THddInfo &, const THddInfo &) = default;
};

// What a recorder says of its cloud portal.
struct TCirrovaInfo {
    OptionalText status;
    OptionalText access;
    OptionalText portal_url;    // host or host:port of the portal
    OptionalText portal_number; // sent as "talvo_no" when the recorder is added to an account
    OptionalText dfp;           // reply key "portal_dfp"; sent as "dfp"
    OptionalText model;

    friend bool operator==(const TCirrovaInfo &, const TCirrovaInfo &) = default;
};

// One camera that a recorder sees on its network, in the order of a discovery line.
struct TCameraInfo {
    OptionalText isAdded; // passed through, never sent
    OptionalText ip;
    OptionalText mac;
    OptionalText brandName;
    OptionalText modelName;
    OptionalText userName;
    OptionalText passWord;
    OptionalText protocol;
    OptionalText protocolType;

    friend bool operator==(const TCameraInfo &, const TCameraInfo &) = default;
};
