// Where the application keeps its files. Folders are made on first use.
// Tests point everything under one temporary root.
#pragma once

#include <QString>

namespace qel::storage_paths {

QString documentsFolder();  // the user's documents folder
QString dataFolder();       // application data, private to the user (0700)
QString configFolder();     // application settings
QString cacheFolder();      // files the application can make again, private to the user

// A non-empty root makes the folders root/documents, root/data,
// root/config and root/cache; an empty one restores the standard locations.
void setRoot(const QString& root);

}  // namespace qel::storage_paths
