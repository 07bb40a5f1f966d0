// Where the application keeps its files. Folders are made on first use.
// Tests point everything under one temporary root.
#pragma once

#include <QString>

namespace qel::storage_paths {

QString documentsFolder();  // the user's documents folder
QString dataFolder();       // application data, private to the user (0700)
QString configFolder();     // application settings

// A non-empty root makes the three folders root/documents, root/data and
// root/config; an empty one restores the standard locations.
void setRoot(const QString& root);

}  // namespace qel::storage_paths
