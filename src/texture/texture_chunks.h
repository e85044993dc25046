// The texture chunks of the game file (TPAG, TXTR, EMBI, TGIN).
#pragma once

// Installs their readers with the game loader, and what forgets the image's page items,
// embedded images and texture groups before each load.
void TextureChunks_InstallReaders();
