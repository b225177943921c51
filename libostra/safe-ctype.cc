// placeholder translation unit until the character tables land
