// placeholder translation unit until the object-file library lands
